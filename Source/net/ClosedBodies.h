#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

/** The bodies that ended where their server closed the connection, without a length to check
    them by (HTTP/1.x, neither Content-Length nor chunks): a connection cut cleanly ends the same
    way. Such a body is taken as whole only when the attempt before it, of the same URL, ended
    so too, at the same length and with the same validator: a cut rarely falls on the same byte
    twice. A server that sends no validator has an empty one: a proxy that always cuts at the same
    byte passes so too. Any thread. */
class ClosedBodies
{
public:
    /** The one of the program: never destroyed, as a transfer may end while the program ends. */
    static ClosedBodies& shared()
    {
        static auto* bodies = new ClosedBodies();
        return *bodies;
    }

    /** A body of url ended by a close after `length` bytes; true when it is taken as whole. */
    bool endedAt (const juce::String& url, juce::int64 length, const juce::String& validator)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto before = lastEnd.find (url);
        if (before != lastEnd.end() && before->second.length == length && before->second.validator == validator)
        {
            lastEnd.erase (before);
            return true;
        }
        lastEnd[url] = { length, validator };
        return false;
    }

    /** An attempt of url ended otherwise (cut, failed, or with a length): the next close-ended
        body starts the count over. */
    void endedOtherwise (const juce::String& url)
    {
        const std::lock_guard<std::mutex> guard (lock);
        lastEnd.erase (url);
    }

private:
    struct End
    {
        juce::int64 length;
        juce::String validator;
    };
    std::mutex lock;
    std::map<juce::String, End> lastEnd;
};
