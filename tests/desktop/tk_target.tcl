# SPDX-License-Identifier: GPL-3.0-or-later
# A Tk entry that the desktop tests type into, run with wish:
#
#     wish tk_target.tcl
#
# It leaves the keyboard focus alone (for a server whose focus follows the pointer), gives
# its own focus to the entry as a click into it would, and writes one line per event to
# standard output, flushed at once, as kelvanu-target does:
#     ready         the window is mapped; typing may start
#     key:TEXT      the text Tk decoded from a key press in the entry
fconfigure stdout -encoding utf-8 -buffering line
wm title . kelvanu-tk-target
wm geometry . 300x60+0+0
entry .e -width 30
pack .e -fill both -expand 1
focus .e
bind .e <KeyPress> {if {"%A" ne "" && [string is print -strict "%A"]} {puts "key:%A"}}
tkwait visibility .
puts ready
