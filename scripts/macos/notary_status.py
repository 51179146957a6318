#!/usr/bin/env python3
"""Reads what `xcrun notarytool submit --wait --output-format json` printed (standard input) and
prints the submission's status and id, one a line; exits 0 only for "Accepted". notarytool
itself exits 0 when Apple rejects the app ("Invalid"), so the packaging goes by this instead.

    notary_status.py < answer.json
    notary_status.py --self-test
"""

import json
import sys


def read(text):
    """(status, id) of an answer; ("no status", "") when it is not notarytool's JSON."""
    try:
        answer = json.loads(text)
    except ValueError:
        return "no status", ""
    if not isinstance(answer, dict):
        return "no status", ""
    status, submission = answer.get("status"), answer.get("id")
    return (status if isinstance(status, str) and status else "no status",
            submission if isinstance(submission, str) else "")


def self_test():
    cases = [
        ('{"id":"2efe2717-52ef-43a5-96dc-0797e4ca1041","message":"Processing complete","status":"Accepted"}',
         ("Accepted", "2efe2717-52ef-43a5-96dc-0797e4ca1041")),
        ('{"id":"8a8c6f1e-0000-4000-8000-000000000001","message":"Processing complete","status":"Invalid"}',
         ("Invalid", "8a8c6f1e-0000-4000-8000-000000000001")),
        ('{"id":"x","status":"In Progress"}', ("In Progress", "x")),
        ('Error: HTTP status code: 401. Unable to authenticate.', ("no status", "")),
        ('', ("no status", "")),
        ('["Accepted"]', ("no status", "")),
        ('{"status":null,"id":7}', ("no status", "")),
    ]
    failures = [(text, expected, read(text)) for text, expected in cases if read(text) != expected]
    for text, expected, got in failures:
        print("self-test: %r read as %r, expected %r" % (text, got, expected))
    print("notary status self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    status, submission = read(sys.stdin.read())
    print(status)
    print(submission)
    sys.exit(0 if status == "Accepted" else 1)
