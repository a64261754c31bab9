// SPDX-License-Identifier: GPL-3.0-or-later
// Loads one form of the extension against stand-in Shell modules, enables it on the
// session bus of the test (dbus-run-session) and talks to it from a second connection,
// as Kelvanu does: what it commits, what it refuses, what it says has the focus, and that
// disabling it leaves nothing on the bus.
//
//   gjs -m extension_test.js script FORM_DIR STUB_SEARCH_DIR
//   gjs -m extension_test.js module FORM_DIR STUB_GRESOURCE
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import System from 'system';

const [formKind, formDir, stubs] = ARGV;
const BUS_NAME = 'org.kelvanu.ShellTyping';
const PATH = '/org/kelvanu/ShellTyping';
const INTERFACE = 'org.kelvanu.ShellTyping1';

let failures = 0;
function check(condition, what) {
    if (!condition) {
        failures++;
        printerr(`FAIL [${formKind}]: ${what}`);
    }
}

async function loadForm() {
    if (formKind === 'script') {
        imports.searchPath.unshift(stubs);
        imports.searchPath.unshift(formDir);
        return {extension: imports.extension.init(), inputMethod: imports.ui.main.inputMethod};
    }
    Gio.Resource.load(stubs)._register();
    const module = await import(`file://${formDir}/extension.js`);
    const main = await import('resource:///org/gnome/shell/ui/main.js');
    const metadata = JSON.parse(new TextDecoder().decode(
        GLib.file_get_contents(`${formDir}/metadata.json`)[1]));
    return {extension: new module.default(metadata), inputMethod: main.inputMethod};
}

Gio._promisify(Gio.DBusConnection.prototype, 'call');
const caller = Gio.DBusConnection.new_for_address_sync(
    Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, null),
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    null, null);

function call(method, parameters, replyType = null) {
    return caller.call(BUS_NAME, PATH, INTERFACE, method, parameters,
        replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NO_AUTO_START,
        2000, null);
}

async function errorOf(promise) {
    try {
        await promise;
        return null;
    } catch (error) {
        return Gio.DBusError.get_remote_error(error) ?? String(error);
    }
}

async function busHasOwner() {
    const reply = await caller.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus', 'NameHasOwner', new GLib.Variant('(s)', [BUS_NAME]),
        new GLib.VariantType('(b)'), Gio.DBusCallFlags.NONE, 2000, null);
    return reply.deepUnpack()[0];
}

async function waitForOwner(wanted) {
    for (let i = 0; i < 200; i++) {
        if (await busHasOwner() === wanted)
            return true;
        await new Promise(resolve => GLib.timeout_add(GLib.PRIORITY_DEFAULT, 10, () => {
            resolve();
            return GLib.SOURCE_REMOVE;
        }));
    }
    return false;
}

const LETTERS = [...'ƁɓƊɗÀàÑñŊŋÃãƳƴÉéËëÓóŜŝŦŧ'];
const INVALID_TEXT = `${INTERFACE}.Error.InvalidText`;

async function testCommits(inputMethod) {
    inputMethod.currentFocus = {};
    inputMethod.commits.length = 0;
    for (const letter of LETTERS)
        check(await errorOf(call('Commit', new GLib.Variant('(s)', [letter]))) === null,
            `commit of ${letter} accepted`);
    // A base letter with a combining mark, and the longest text taken.
    for (const text of ['e\u0301', 'ŋŋŋŋŋŋŋŋ'])
        check(await errorOf(call('Commit', new GLib.Variant('(s)', [text]))) === null,
            `commit of ${JSON.stringify(text)} accepted`);
    check(JSON.stringify(inputMethod.commits) ===
        JSON.stringify([...LETTERS, 'e\u0301', 'ŋŋŋŋŋŋŋŋ']), 'each text committed once, in order');

    const refused = ['', 'ŋŋŋŋŋŋŋŋŋ', 'a\n', '\t', 'x\u0001', '\u007f', '\u009b', 'a'.repeat(4096)];
    inputMethod.commits.length = 0;
    for (const text of refused) {
        check(await errorOf(call('Commit', new GLib.Variant('(s)', [text]))) === INVALID_TEXT,
            `commit of ${JSON.stringify(text.slice(0, 12))} refused as invalid text`);
    }
    const wrongType = await errorOf(call('Commit', new GLib.Variant('(i)', [7])));
    check(wrongType === 'org.freedesktop.DBus.Error.InvalidArgs', `a number refused (${wrongType})`);
    check(inputMethod.commits.length === 0, 'nothing refused was committed');

    inputMethod.currentFocus = null;
    check(await errorOf(call('Commit', new GLib.Variant('(s)', ['ŋ']))) ===
        `${INTERFACE}.Error.NoTextInput`, 'commit without a text input refused');
    check(inputMethod.commits.length === 0, 'nothing committed without a text input');
}

async function testFocus(inputMethod) {
    const window = type => ({get_client_type: () => type});
    const cases = [
        [null, false, 'none'],
        [null, true, 'commit'],
        [window(Meta.WindowClientType.WAYLAND), true, 'commit'],
        [window(Meta.WindowClientType.WAYLAND), false, 'native'],
        [window(Meta.WindowClientType.X11), false, 'x11'],
        [window(Meta.WindowClientType.X11), true, 'x11'],
    ];
    for (const [focusWindow, textInput, expected] of cases) {
        global.display.focus_window = focusWindow;
        inputMethod.currentFocus = textInput ? {} : null;
        const reply = await call('Focus', null, '(s)');
        const kind = reply.deepUnpack()[0];
        check(kind === expected, `focus ${kind}, expected ${expected}`);
    }
}

async function testInterfaceIsSmall() {
    const reply = await call('Introspect', null, '(s)').catch(() => null);
    check(reply === null, 'the service answers only its own interface');
    const xml = (await caller.call(BUS_NAME, PATH, 'org.freedesktop.DBus.Introspectable',
        'Introspect', null, new GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, 2000,
        null)).deepUnpack()[0];
    const methods = [...xml.matchAll(/<method name="([^"]+)"/g)].map(m => m[1]);
    const own = methods.filter(m => !['Introspect', 'Get', 'GetAll', 'Set', 'Ping',
        'GetMachineId'].includes(m));
    check(JSON.stringify(own.sort()) === JSON.stringify(['Commit', 'Focus']),
        `exported methods ${own}`);
    check(!/<property /.test(xml) && !/<signal /.test(xml.replace(
        /<interface name="org\.freedesktop\.DBus\.Properties">[\s\S]*?<\/interface>/, '')),
    'no property or signal of its own');
}

async function main() {
    globalThis.global = {display: {focus_window: null}};
    const {extension, inputMethod} = await loadForm();
    check(!await busHasOwner(), 'no name before enable');
    for (let round = 0; round < 2; round++) {
        extension.enable();
        check(await waitForOwner(true), `name owned after enable (round ${round})`);
        await testCommits(inputMethod);
        await testFocus(inputMethod);
        await testInterfaceIsSmall();
        extension.disable();
        check(await waitForOwner(false), `name released after disable (round ${round})`);
    }
}

const loop = new GLib.MainLoop(null, false);
let crashed = null;
main().catch(error => {
    crashed = error;
}).finally(() => loop.quit());
loop.run();
if (crashed) {
    printerr(`FAIL [${formKind}]: ${crashed}\n${crashed.stack}`);
    failures++;
}
print(failures === 0 ? `PASS [${formKind}]` : `${failures} failures [${formKind}]`);
System.exit(failures === 0 ? 0 : 1);
