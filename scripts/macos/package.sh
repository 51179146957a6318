#!/usr/bin/env bash
# Signs the app and packs it into a zip a user can open: ad hoc without an identity (CI), else
# with the Developer ID named by SIGN_IDENTITY and the hardened runtime; notarised and stapled
# where the notary's credentials are set (NOTARY_APPLE_ID, NOTARY_TEAM_ID, NOTARY_PASSWORD: an
# app-specific password). Never prints a secret.
#   SIGN_IDENTITY="Developer ID Application: ..." bash scripts/macos/package.sh APP OUT-FOLDER [ENTITLEMENTS]
# (JUCE writes the entitlements, hardened runtime without sandbox, beside its generated sources.)
set -euo pipefail
app=${1:?the .app bundle}
out=${2:-dist}
identity=${SIGN_IDENTITY:--}
mkdir -p "$out"
zip="$out/$(basename "$app" .app)-macOS.zip"

bash "$(dirname "$0")/check-bundle-links.sh" "$app"

entitlements=()
[ -n "${3:-}" ] && entitlements=(--entitlements "$3")
if [ "$identity" = - ]; then
    codesign --force --deep --sign - "$app"
else
    codesign --force --deep --options runtime --timestamp ${entitlements[@]+"${entitlements[@]}"} \
        --sign "$identity" "$app"
fi
codesign --verify --deep --strict --verbose=2 "$app"

ditto -c -k --keepParent "$app" "$zip"
if [ -n "${NOTARY_APPLE_ID:-}" ] && [ -n "${NOTARY_TEAM_ID:-}" ] && [ -n "${NOTARY_PASSWORD:-}" ] && [ "$identity" != - ]; then
    notary=(--apple-id "$NOTARY_APPLE_ID" --team-id "$NOTARY_TEAM_ID" --password "$NOTARY_PASSWORD")
    # notarytool exits 0 also when Apple rejects the app ("Invalid"): its status decides, and
    # Apple's reasons are fetched when it is not accepted.
    answer=$(mktemp)
    xcrun notarytool submit "$zip" "${notary[@]}" --wait --timeout 30m --output-format json >"$answer" || true
    read_status=$(python3 "$(dirname "$0")/notary_status.py" <"$answer" || true)
    status=$(sed -n 1p <<<"$read_status")
    submission=$(sed -n 2p <<<"$read_status")
    rm -f "$answer"
    if [ "$status" != Accepted ]; then
        echo "notarisation not accepted: $status" >&2
        [ -n "$submission" ] && xcrun notarytool log "$submission" "${notary[@]}" >&2
        exit 1
    fi
    xcrun stapler staple "$app"
    rm -f "$zip"
    ditto -c -k --keepParent "$app" "$zip" # the stapled ticket goes with the app
    spctl --assess --type execute --verbose "$app"
else
    echo "not notarised (no Developer ID or no notary credentials): Gatekeeper will refuse it on another Mac"
fi
echo "$zip"
