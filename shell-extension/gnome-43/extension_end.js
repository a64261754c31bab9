
class KelvanuExtension {
    enable() {
        this._service = new KelvanuTypingService({
            Gio,
            GLib,
            inputMethod: Main.inputMethod,
            focusWindow: () => global.display.focus_window,
            x11ClientType: Meta.WindowClientType.X11,
        });
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}

function init() {
    return new KelvanuExtension();
}
