#pragma once
// The settings: CMake cache variables, each overridden at run time by the environment
// variable of the same name.
#include <string>

namespace settings {
std::string PublicHost(); // VOCELLO_PUBLIC_HOST, host or host:port
std::string LocalHost();  // VOCELLO_LOCAL_HOST, the loopback address with a port above 1024
std::string BannerUrl();  // VOCELLO_BANNER_URL
std::string LogoUrl();    // VOCELLO_LOGO_URL
// "http://" + host + "/vocello/"
std::string BaseAddress(const std::string& host);
} // namespace settings
