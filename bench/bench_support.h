#pragma once

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/user_interface.h"

namespace clinora::bench {

// Benchmarks have no desktop: messages go to standard error.
class ConsoleUserInterface final : public UserInterface {
public:
    Answer message(const std::string& text, const std::string& title, Buttons) override
    {
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
        return Answer::Ok;
    }
    void setBusy(bool) override {}
    void processEvents() override {}
};

// Seconds taken by `runs` calls of `f`.
template <class F>
double timeRuns(const Clock& clock, int runs, F&& f)
{
    const double start = clock.seconds();
    for (int i = 0; i < runs; ++i)
        f();
    return clock.seconds() - start;
}

inline void printRatio(const char* what, double achieved, double mandated, const char* target)
{
    std::printf("%-44s %10.4f ms  mandated %8.4f ms  ratio %.4f  (target %s)\n", what, achieved * 1e3,
                mandated * 1e3, achieved / mandated, target);
}

} // namespace clinora::bench
