#include "link/ProgramModule.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#ifndef VELTRA_MODULE_DIR
#error "VELTRA_MODULE_DIR (the modules' directory below the installation prefix) is set by the build"
#endif

namespace program_module {

namespace {

std::string programDirectory()
{
    char self[PATH_MAX] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return {};
    const std::string path(self, static_cast<std::size_t>(len));
    return path.substr(0, path.rfind('/'));
}

// The directory of the library that holds this code when it is not the program itself
// (the Python module loaded into an interpreter); empty for the program.
std::string libraryDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Path), &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/')
        return {};
    char real[PATH_MAX] = {};
    char self[PATH_MAX] = {};
    if (!realpath(info.dli_fname, real) || !realpath("/proc/self/exe", self) || std::string(real) == self)
        return {};
    const std::string path(real);
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string Path(const char *file)
{
    // A library carries its modules beside itself: the interpreter that loaded it says
    // nothing about where they are.
    if (const std::string beside = libraryDirectory(); !beside.empty())
        return beside + "/" + file;
    return programDirectory() + "/../" VELTRA_MODULE_DIR "/" + file;
}

void *Entry(const char *file, const char *symbol, const char *what)
{
    const std::string path = Path(file);
    if (access(path.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "veltra: %s cannot be used: %s is missing\n", what, path.c_str());
        return nullptr;
    }
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "veltra: %s cannot be used: %s\n", what, dlerror());
        return nullptr;
    }
    void *entry = dlsym(module, symbol);
    if (!entry)
        std::fprintf(stderr, "veltra: %s cannot be used: %s has no %s\n", what, path.c_str(), symbol);
    return entry;
}

}  // namespace program_module
