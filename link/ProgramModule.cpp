#include "link/ProgramModule.h"

#include <climits>
#include <cstdio>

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

}  // namespace

std::string Path(const char *file)
{
    return programDirectory() + "/../" VELTRA_MODULE_DIR "/" + file;
}

void *Entry(const char *file, const char *symbol, const char *what)
{
    const std::string path = Path(file);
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
