#!/usr/bin/env bash
# Drives the real installer through its window, as a person would, with xdotool on an X display
# that has a window manager. Sourced by the window-driven test and the demo.

APP_WINDOW='^solVarineInstaller$'

window_id() { xdotool search --name "$1" 2>/dev/null | head -1; }

wait_for_window() { # NAME-PATTERN SECONDS
    local i
    for i in $(seq $(( $2 * 10 ))); do
        [ -n "$(window_id "$1")" ] && return 0
        sleep 0.1
    done
    echo "no window matching '$1' after $2 s" >&2
    return 1
}

screenshot() { import -window root "$1" 2>/dev/null || true; }

click_in_window() { # WINDOW X Y
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Clicks a command button, types the folder into the chooser's "file:" box, confirms with Open.
choose_folder_with() { # BUTTON(install|update) FOLDER
    local app dialog y
    app=$(window_id "$APP_WINDOW")
    if [ "$1" = install ]; then y=190; else y=120; fi
    click_in_window "$app" 340 "$y"
    wait_for_window 'Select the' 10 || return 1
    dialog=$(window_id 'Select the')
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    click_in_window "$dialog" $(( WIDTH / 2 )) $(( HEIGHT - 64 ))
    sleep 0.3
    xdotool type --delay 15 "$2"
    xdotool key Return
    sleep 0.5
    click_in_window "$dialog" $(( WIDTH - 57 )) $(( HEIGHT - 24 ))
    sleep 1
}

# Types the password into the prompt, which has the keyboard once it is up, and waits until it
# is accepted, which the caller proves by a path that the plug-in clean-up removes.
type_password() { # PASSWORD PATH-REMOVED-WHEN-ACCEPTED
    local i
    sleep 1.5
    xdotool type --delay 20 "$1"
    xdotool key Return
    for i in $(seq 50); do
        if [ ! -e "$2" ]; then
            sleep 0.5
            xdotool key Return # then the disk-space warning behind it is read and closed
            return 0
        fi
        sleep 0.1
    done
    echo "the password was not accepted" >&2
    return 1
}

wait_for_path() { # PATH SECONDS
    local i
    for i in $(seq "$2"); do
        [ -e "$1" ] && return 0
        sleep 1
    done
    echo "'$1' did not appear within $2 s" >&2
    return 1
}
