/*
 * Reads the system time in whole seconds and, when an offset file is named, adds the number parsed
 * from it.
 */
#include "server/Clock.h"

#include <cstdio>
#include <ctime>

namespace vocello::server {

int64_t Clock::Now() const {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (offsetFile_.empty())
        return now;
    if (FILE* f = std::fopen(offsetFile_.c_str(), "r")) {
        long long offset = 0;
        if (std::fscanf(f, "%lld", &offset) == 1)
            now += offset;
        std::fclose(f);
    }
    return now;
}

} // namespace vocello::server
