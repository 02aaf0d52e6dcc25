#include "protocol/Settings.h"

#include <cstdlib>

namespace settings {

namespace {
// A non-empty environment variable wins over the built-in value; an empty one names no host.
std::string FromEnv(const char* name, const char* builtIn) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(builtIn);
}
} // namespace

std::string PublicHost() {
    return FromEnv("VOCELLO_PUBLIC_HOST", VOCELLO_PUBLIC_HOST);
}
std::string LocalHost() {
    return FromEnv("VOCELLO_LOCAL_HOST", VOCELLO_LOCAL_HOST);
}
std::string BannerUrl() {
    return FromEnv("VOCELLO_BANNER_URL", VOCELLO_BANNER_URL);
}
std::string LogoUrl() {
    return FromEnv("VOCELLO_LOGO_URL", VOCELLO_LOGO_URL);
}

std::string BaseAddress(const std::string& host) {
    return "http://" + host + "/vocello/";
}

} // namespace settings
