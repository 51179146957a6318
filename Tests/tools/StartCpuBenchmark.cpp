// What the start of a run costs the processor: the Version probe and the eighteen lists fetched
// side by side over HTTPS, as the catalogue job fetches them, each on a thread of its own:
//   start_cpu_benchmark URL...
// prints the wall time, the process's CPU seconds and how many fetches came whole.
#include "net/ServerRequests.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
double cpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
           ((double)usage.ru_utime.tv_usec + (double)usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main (int argc, char** argv)
{
    juce::MessageManager::getInstance(); // the fetches ask whether they run on the message thread
    std::vector<juce::String> urls;
    for (int i = 1; i < argc; ++i)
        urls.emplace_back (argv[i]);
    const auto cpuBefore = cpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::atomic<int> whole{ 0 };
    std::vector<std::thread> threads;
    for (auto& url : urls)
        threads.emplace_back (
            [&whole, url]
            {
                if (fetchWholeResponse (url, {}, true, false).complete)
                    ++whole;
            });
    for (auto& t : threads)
        t.join();
    std::cout << urls.size() << " fetches side by side, " << whole.load()
              << " whole: " << (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 << " s, "
              << cpuSeconds() - cpuBefore << " CPU-s\n";
    juce::MessageManager::deleteInstance();
    return whole.load() == (int)urls.size() ? 0 : 1;
}
