#include "shell/gl_driver_preload.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::shell {
namespace {

// The folder a loaded library was found in ("" when unknown).
std::string folder_of(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return {};
  }
  const std::string path = map->l_name;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where Mesa looks for its DRI drivers: the first folder of LIBGL_DRIVERS_PATH, else the dri
// folder beside the GL libraries (Mesa's build puts them there on every distribution).
std::string dri_folder(const std::string& gl_folder) {
  const char* paths = std::getenv("LIBGL_DRIVERS_PATH");
  if (paths != nullptr && paths[0] != '\0') {
    const char* colon = std::strchr(paths, ':');
    return colon == nullptr ? std::string(paths) : std::string(paths, colon);
  }
  return gl_folder.empty() ? std::string() : gl_folder + "/dri";
}

// glvnd takes the vendor the environment names, else the one the X server names for the screen,
// which is Mesa unless NVIDIA's driver is installed.
bool mesa_is_the_vendor(const std::string& gl_folder) {
  const char* named = std::getenv("__GLX_VENDOR_LIBRARY_NAME");
  if (named != nullptr && named[0] != '\0') return std::strcmp(named, "mesa") == 0;
  return gl_folder.empty() || access((gl_folder + "/libGLX_nvidia.so.0").c_str(), F_OK) != 0;
}

void load(std::vector<void*>& handles) {
  // As SDL opens the GL library when a GL window is made, and glvnd its vendor library.
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (gl == nullptr) return;
  handles.push_back(gl);
  const std::string gl_folder = folder_of(gl);
  if (!mesa_is_the_vendor(gl_folder)) return;
  void* glx = dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (glx == nullptr) return;
  handles.push_back(glx);
  // Mesa's drivers are one file under several names (swrast, iris, radeonsi, ...); the dynamic
  // loader knows a file it has loaded under any of them, so the software driver's name stands for
  // whichever driver the screen gets. Loaded as Mesa loads it.
  const std::string folder = dri_folder(folder_of(glx));
  if (folder.empty()) return;
  void* driver = dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (driver != nullptr) handles.push_back(driver);
}

}  // namespace

void GlDriverPreload::start() {
  if (thread_.joinable()) return;
  handles_.reserve(3);
  try {
    thread_ = std::thread([this] { load(handles_); });
  } catch (const std::system_error&) {
    // No thread: SDL loads the driver itself when the window is made.
  }
}

void GlDriverPreload::finish() {
  if (thread_.joinable()) thread_.join();
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) dlclose(*it);
  handles_.clear();
}

}  // namespace orvane::shell
