// Parts of the program that pull in large libraries few sessions need (network ports:
// gensio, Kerberos and OpenSSL; the position plot: Qt Charts and OpenGL) are modules,
// loaded the first time they are used, so that they cost the start-up nothing.
//
// A module is looked for at one place only, relative to the running program, so that
// nothing in the environment can choose what code is loaded:
// <exe dir>/../<libdir>/veltra/<file>, where both the build tree and an installation put it;
// for code in a library loaded by another program (the Python module in an interpreter),
// beside that library.
#pragma once

#include <string>

namespace program_module {

// Where the module `file` (for example "veltra_net.so") is looked for.
std::string Path(const char *file);

// Loads `file` and returns its entry `symbol`, or nullptr after saying on stderr why
// (`what` names the feature the module provides). A loaded module stays loaded for the
// rest of the program: what it made may still exist.
void *Entry(const char *file, const char *symbol, const char *what);

}  // namespace program_module
