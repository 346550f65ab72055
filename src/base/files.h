// Opening files safely: unique temporary files that no other process can
// slip a link under, the real location of an output behind its links, and
// inputs that cannot seek (pipes, FIFOs, devices, standard input).
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "base/exit_actions.h"

namespace tesk {

// Creates a new file named prefix + a random suffix, exclusively and never
// through a link, with the given permission bits (the umask applies). The
// name is registered as an exit action before the file exists, so that no
// way out of the run leaves it behind. Returns the descriptor (-1 on failure,
// errno set) and the name and the registration.
int create_exclusive_file(const std::string& prefix, int mode, std::string& path, ExitActionId& exit_action);

// A temporary file private to this run in $TMPDIR (else /tmp), open for
// reading and writing. Its name is removed at once, so it vanishes with the
// process however the run ends. nullptr when it cannot be created.
std::FILE* open_private_temp_file(const char* stem);

// The file an output named path really writes: symbolic links are followed to
// their end (also a link to a file that does not exist yet), so that the link
// stays a link and its target is replaced.
std::string resolve_output_target(const std::string& path);

// Where an input's bytes come from.
struct InputOrigin {
    std::string name;          // the input as named
    std::time_t modified = 0;  // modification time of the file as named
};

// Opens an input for reading from its start: "-" is the standard input. An
// input that cannot seek (pipe, FIFO, character device) is read to its end
// into a private temporary file first, so that content detection and the
// reader both see every byte. A directory, or a read error while copying,
// counts as a file that cannot be opened: nullptr with errno set.
std::FILE* open_input_stream(const std::string& name, InputOrigin& origin);

// Gives a stream a buffer of its own of size bytes, before its first read or
// write. (The C library ignores the size that setvbuf is given without a
// buffer and takes one file block, 4 KiB, a system call per 4 KiB.) The
// buffer lives until close_stream() closes the stream.
void give_stream_buffer(std::FILE* file, std::size_t size);
// Closes a stream (nullptr: nothing) and releases the buffer
// give_stream_buffer gave it; fclose's result.
int close_stream(std::FILE* file);

}  // namespace tesk
