#pragma once
// Keeps the GL driver modules the process has loaded in memory until it ends.
// The driver is unloaded with the last context, before LeakSanitizer reports at
// exit; its frames would then have no module name and the driver suppressions of
// tests/lsan.supp could not match them. Call it once a GL context exists.

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

inline void KeepGLDriverLoaded()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            for (const char* part : {"_dri", "/dri/", "gallium", "GLX_mesa", "libLLVM"})
                if (name.find(part) != std::string::npos) {
                    static_cast<std::vector<std::string>*>(data)->push_back(name);
                    break;
                }
            return 0;
        },
        &names);
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
