# SPDX-License-Identifier: GPL-3.0-or-later
# wish tk_entry.tcl OUTPUT_FILE: one focused entry whose text is written to the file
# after every change.
set path [lindex $argv 0]
proc save {args} {
  global path text
  set f [open $path.tmp w]
  fconfigure $f -encoding utf-8
  puts -nonewline $f $text
  close $f
  file rename -force $path.tmp $path
}
set text ""
save
wm title . letter-matrix-target
wm geometry . 400x60+700+60
entry .e -textvariable text -width 40
pack .e -fill x
trace add variable text write save
focus -force .e
