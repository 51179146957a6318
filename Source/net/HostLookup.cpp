#include "HostLookup.h"
#include "system/OutsideText.h"

#include "HttpTransport.h"

#include <cstring>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace
{
constexpr juce::uint32 answerCountsMs = 10000;
using Answer = hostLookup::Answer;

struct Question
{
    bool inFlight = false;
    Answer answer = Answer::notYet;
    juce::uint32 answeredAt = 0;
};

struct Questions
{
    std::mutex lock;
    std::map<std::string, Question> byKey;
};

// Never destroyed: a question's thread may still wait on the network when the program ends.
Questions& questions()
{
    static auto* all = new Questions();
    return *all;
}

/** The fresh answer to the question under key, or notYet; asks it (on a thread of its own)
    when there is none and it is not being asked. */
Answer ask (const std::string& key, std::function<Answer()> question)
{
    auto& all = questions();
    const std::lock_guard<std::mutex> guard (all.lock);
    auto& q = all.byKey[key];
    if (q.answer != Answer::notYet && juce::Time::getMillisecondCounter() - q.answeredAt < answerCountsMs)
        return q.answer;
    if (! q.inFlight)
    {
        q.inFlight = true;
        std::thread (
            [key, question = std::move (question)]
            {
                const auto answer = question();
                auto& all = questions();
                const std::lock_guard<std::mutex> guard (all.lock);
                auto& q = all.byKey[key];
                q.inFlight = false;
                q.answer = answer;
                q.answeredAt = juce::Time::getMillisecondCounter();
            })
            .detach();
    }
    return Answer::notYet;
}
} // namespace

namespace hostLookup
{
juce::String hostOf (const juce::String& url)
{
    juce::String host;
    auto* handle = curl_url();
    char* part = nullptr;
    if (handle != nullptr && curl_url_set (handle, CURLUPART_URL, url.toRawUTF8(), 0) == CURLUE_OK &&
        curl_url_get (handle, CURLUPART_HOST, &part, 0) == CURLUE_OK)
        host = outsideText::decode (part, std::strlen (part)).value_or (juce::String()).toLowerCase();
    curl_free (part);
    curl_url_cleanup (handle);
    return host;
}

Answer serverReachable (const juce::String& url)
{
    const auto target = url.toStdString();
    return ask ("connect " + target,
                [target]
                {
                    http::initialiseOnce();
                    auto* easy = curl_easy_init();
                    if (easy == nullptr || ! http::applyCommonOptions (easy, juce::String (target), 20))
                    {
                        curl_easy_cleanup (easy);
                        return Answer::no;
                    }
                    curl_easy_setopt (easy, CURLOPT_CONNECT_ONLY, 1L);
                    const auto result = curl_easy_perform (easy);
                    curl_easy_cleanup (easy);
                    return result == CURLE_OK ? Answer::yes : Answer::no;
                });
}

Answer nameExists (const juce::String& url)
{
    auto host = hostOf (url).toStdString();
    if (host.empty())
        return Answer::notYet; // nothing to look up: never taken for a name that does not exist
    if (host.size() > 2 && host.front() == '[')
        host = host.substr (1, host.size() - 2); // an IPv6 literal
    return ask ("name " + host,
                [host]
                {
                    addrinfo hints{};
                    hints.ai_socktype = SOCK_STREAM;
                    addrinfo* found = nullptr;
                    const int result = ::getaddrinfo (host.c_str(), nullptr, &hints, &found);
                    if (found != nullptr)
                        ::freeaddrinfo (found);
                    if (result == 0)
                        return Answer::yes;
                    // Only the resolver's own answer that there is no such name; a resolver that
                    // cannot be reached (the line is down) says EAI_AGAIN, and that says nothing.
                    return result == EAI_NONAME ? Answer::no : Answer::notYet;
                });
}
} // namespace hostLookup
