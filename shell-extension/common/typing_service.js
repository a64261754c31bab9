// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the extension that both of its forms share (the build puts it between each
// form's own imports and entry point): a small service on the user's session bus through
// which Kelvanu, an X11 window on XWayland, types into native Wayland programs.
//
// It commits a short text through the Shell's input method into the client that has the
// text-input focus, and says what has the focus, so that Kelvanu can choose between a
// commit, XTest and the clipboard alone. It exports nothing else: the session bus is the
// user's own, and a method that types text is as trusted there as XTest is on X11.

const KELVANU_BUS_NAME = 'org.kelvanu.ShellTyping';
const KELVANU_OBJECT_PATH = '/org/kelvanu/ShellTyping';
const KELVANU_INTERFACE = 'org.kelvanu.ShellTyping1';
const KELVANU_INVALID_TEXT_ERROR = `${KELVANU_INTERFACE}.Error.InvalidText`;
const KELVANU_NO_TEXT_INPUT_ERROR = `${KELVANU_INTERFACE}.Error.NoTextInput`;

// Kelvanu sends one letter (two code points at most, for a base letter with a combining
// mark); a little room above that, and nothing like a pasted document.
const KELVANU_MAX_COMMIT_CODE_POINTS = 8;

const KELVANU_INTERFACE_XML = `
<node>
  <interface name="${KELVANU_INTERFACE}">
    <method name="Commit">
      <arg type="s" name="text" direction="in"/>
    </method>
    <method name="Focus">
      <arg type="s" name="focus" direction="out"/>
    </method>
  </interface>
</node>`;

// Why `text` may not be committed, or null when it may: it must be a few characters of
// text, with no control characters (a commit is typed text, never a key that acts).
function kelvanuCommitTextProblem(text) {
    if (typeof text !== 'string' || text.length === 0)
        return 'the text is empty';
    const codePoints = [...text];
    if (codePoints.length > KELVANU_MAX_COMMIT_CODE_POINTS)
        return `the text has ${codePoints.length} characters, more than ${KELVANU_MAX_COMMIT_CODE_POINTS}`;
    for (const character of codePoints) {
        const code = character.codePointAt(0);
        if (code >= 0xd800 && code <= 0xdfff)
            return 'the text is not valid UTF-8';
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            return `the text holds the control character U+${code.toString(16).toUpperCase().padStart(4, '0')}`;
    }
    return null;
}

// What has the keyboard focus: 'commit' (a native client with an active text input),
// 'native' (a native client that takes no commit), 'x11' (a window on XWayland) or
// 'none'.
function kelvanuFocusKind(focusWindow, textInputFocused, x11ClientType) {
    if (!focusWindow)
        return textInputFocused ? 'commit' : 'none';
    if (focusWindow.get_client_type() === x11ClientType)
        return 'x11';
    return textInputFocused ? 'commit' : 'native';
}

// The Shell tells a text-input client that a commit is complete (text-input's `done`) from an
// idle at this priority (Clutter's event priority + 1); a second commit sent before that
// would replace the first in the client, and the first letter would be lost.
const KELVANU_COMMIT_DONE_PRIORITY = 1;

// The service while the extension is enabled. `shell` gives what it needs of the Shell:
// { Gio, GLib, inputMethod, focusWindow(), x11ClientType }.
class KelvanuTypingService {
    constructor(shell) {
        this._shell = shell;
        this._exported = null;
        this._nameId = 0;
    }

    start() {
        const {Gio} = this._shell;
        this._exported = Gio.DBusExportedObject.wrapJSObject(KELVANU_INTERFACE_XML, this);
        this._exported.export(Gio.DBus.session, KELVANU_OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, KELVANU_BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    stop() {
        if (this._nameId !== 0) {
            this._shell.Gio.bus_unown_name(this._nameId);
            this._nameId = 0;
        }
        if (this._exported) {
            this._exported.unexport();
            this._exported = null;
        }
    }

    _textInputFocused() {
        return Boolean(this._shell.inputMethod && this._shell.inputMethod.currentFocus);
    }

    CommitAsync([text], invocation) {
        const problem = kelvanuCommitTextProblem(text);
        if (problem !== null) {
            invocation.return_dbus_error(KELVANU_INVALID_TEXT_ERROR, `Refused: ${problem}`);
            return;
        }
        if (!this._textInputFocused()) {
            invocation.return_dbus_error(KELVANU_NO_TEXT_INPUT_ERROR,
                'No text input has the focus; nothing was typed');
            return;
        }
        this._shell.inputMethod.commit(text);
        // Answer once the Shell has completed this commit: Kelvanu sends the next one only
        // after the answer, so commits never meet in the client however fast the clicks.
        const {GLib} = this._shell;
        GLib.idle_add(KELVANU_COMMIT_DONE_PRIORITY + 1, () => {
            invocation.return_value(null);
            return GLib.SOURCE_REMOVE;
        });
    }

    Focus() {
        return kelvanuFocusKind(this._shell.focusWindow(), this._textInputFocused(),
            this._shell.x11ClientType);
    }
}
