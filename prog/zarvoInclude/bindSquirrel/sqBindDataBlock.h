// The script class DataBlock over the engine's configuration tree, and the
// root function datablock_set_root.
//
// An instance's user pointer is the engine block (so other bindings can read
// it). A block made by the script constructor is owned by its instance; an
// instance of one of its sub-blocks keeps that root alive. Removing, clearing
// or reloading a block turns every instance of a block it destroyed into an
// empty handle, whose later use is a script error.
#pragma once

class DataBlock;

namespace bindsquirrel
{
// Once, after register_math_classes (parameters read as Point2, Point3,
// Color4 and TMatrix need those classes).
void register_data_block();
// Pushes an instance over a host block that the instance does not own (the
// same instance each time while scripts hold it).
bool push_data_block(DataBlock *blk);
// The host is about to destroy blk (or stop lending it): every script
// instance of blk and of its sub-blocks becomes an empty handle, whose later
// use is the script error "DataBlock was removed". Blocks that scripts made
// themselves are left alone.
void release_data_block(DataBlock *blk);
} // namespace bindsquirrel
