#pragma once
// Standard input, output and error for a process that was started without them.

namespace platform {

// Opens each of standard input, output and error that the process was started without on the
// null device: input for reading, output and error for writing. Otherwise the first files the
// process opens (the engine's event descriptors and sockets) take their places, and whatever is
// written to standard output or error goes into them. Streams the process was given are left as
// they are. To be called before anything of the process opens a file.
void open_missing_standard_streams();

}  // namespace platform
