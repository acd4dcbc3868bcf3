// Constants of the driver interface: driver command codes and vendor codes.
#pragma once

// Codes of d3d::driver_command. A query id is a 32-bit GL query name; an id
// passed by value travels as the pointer's value.
enum
{
  DRV3D_COMMAND_GETVISIBILITYBEGIN = 3, // par1: pointer to the id, 0 for none yet
  DRV3D_COMMAND_GETVISIBILITYEND = 4,   // par1: the id
  DRV3D_COMMAND_GETVISIBILITYCOUNT = 5, // par1: the id; par2 non-null waits; -1 when not ready
  DRV3D_COMMAND_RELEASE_QUERY = 6,      // par1: pointer to the id, zeroed
  DRV3D_COMMAND_ENABLE_MT = 9,
  DRV3D_COMMAND_DISABLE_MT = 10,
  DRV3D_COMMAND_ACQUIRE_OWNERSHIP = 11,
  DRV3D_COMMAND_RELEASE_OWNERSHIP = 12, // par3 non-null: forced release; then par2 non-null sets the lockout
  DRV3D_COMMAND_IS_IN_FATAL = 16,
  DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT = 19,
  DRV3D_COMMAND_RELEASE_SEC_CONTEXT = 20,
  DRV3D_COMMAND_TIMESTAMPFREQ = 25,  // par1: pointer to a 64-bit count
  DRV3D_COMMAND_TIMESTAMPISSUE = 26, // par1: pointer to the id, 0 for none yet
  DRV3D_COMMAND_TIMESTAMPGET = 27,   // par1: the id; par2: pointer to the 64-bit result
  DRV3D_COMMAND_FLUSH_STATES = 29,
  DRV3D_COMMAND_GL_FLUSH = 30,
  DRV3D_COMMAND_GET_VENDOR = 32,      // par1: renderer name, par2: the 4 version numbers, par3: GL version text
  DRV3D_COMMAND_GET_SCREEN_SIZE = 33, // par1, par2: pointers to int width and height
};

// Flags of d3d::clearview.
enum
{
  CLEAR_TARGET = 1,
  CLEAR_ZBUFFER = 2,
  CLEAR_STENCIL = 4,
};

// Vendor codes of the device (d3d::driver_command 32). 2 is never produced.
enum
{
  D3D_VENDOR_NONE = 0,
  D3D_VENDOR_MESA = 1,
  D3D_VENDOR_ATI = 3,
  D3D_VENDOR_NVIDIA = 4,
  D3D_VENDOR_INTEL = 5,
};

// No program (d3d::create_program's failure, d3d::set_program's "none").
#define BAD_PROGRAM (-1)
