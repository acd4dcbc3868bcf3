// Switches the log files over to the asynchronous writer.
#pragma once

// Makes the log open its files through AsyncWriterCB with a 256 KiB buffer
// (appending when the log reopens a file after close_debug_files); stdio stays
// the fallback when the writer cannot open a file. Call once at start-up,
// before the first message. Lines still collecting in a writer are flushed at
// process exit, as stdio would.
void install_async_log_writer();
