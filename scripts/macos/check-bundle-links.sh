#!/usr/bin/env bash
# A bundle a user can open links nothing but the system's own libraries: every library the app's
# executable (and any library inside the bundle) names lives in /usr/lib or /System.
#   bash scripts/macos/check-bundle-links.sh path/to/solVarineInstaller.app
set -euo pipefail
app=${1:?the .app bundle}
status=0
while IFS= read -r -d '' binary; do
    file "$binary" | grep -q 'Mach-O' || continue
    # otool -L: a line naming the file (and each architecture of a universal one) ends with a
    # colon, then one library a line.
    while read -r library _; do
        case "$library" in
            *:) ;;
            /usr/lib/* | /System/*) ;;
            *) echo "$binary links $library (outside /usr/lib and /System)"; status=1 ;;
        esac
    done < <(otool -L "$binary")
done < <(find "$app/Contents" -type f -perm -u+x -print0)
[ $status = 0 ] && echo "links only the system's libraries: $app"
exit $status
