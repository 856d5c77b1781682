#pragma once

// Runs KWin job scripts in a JavaScript engine against a small stand-in for
// KWin's scripting API, so the tests exercise the scripts' real logic.
//
// A fixture is JavaScript that fills `workspace` (screens, stackingOrder,
// cursorPos, currentDesktop, currentActivity) using these helpers:
//   win({id: "...", frame: [x, y, w, h], client: [...], ...})  a window; any
//       KWin window property may be given, `frame`/`client`/`buffer` as arrays
//   screen("DP-1", [x, y, w, h], scale)                         an output
//   OWN                                                         our process id
//   FOREIGN                                                     another program's process id
// Scripts end with callDBus(...); the harness records that call.

#include "support/foreignpid.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace glimmora::test {

inline QString kwinPrelude()
{
    return QStringLiteral(R"JS(
var __calls = [];
function callDBus() { __calls.push(Array.prototype.slice.call(arguments)); }
function __rect(a) { return a ? {x: a[0], y: a[1], width: a[2], height: a[3]} : null; }
var desktopOne = {id: "desktop-1"}, desktopTwo = {id: "desktop-2"};
function win(p) {
    var w = {internalId: "{00000000-0000-0000-0000-000000000000}", pid: 4242, caption: "",
        frameGeometry: __rect([0, 0, 100, 100]), clientGeometry: null, bufferGeometry: null, output: null,
        desktopFileName: "", resourceClass: "", normalWindow: true, dialog: false, utility: false,
        toolbar: false, menu: false, dropdownMenu: false, popupMenu: false, tooltip: false,
        skipTaskbar: false, onAllDesktops: true, desktops: [], activities: [], minimized: false,
        deleted: false, hidden: false, keepAbove: false, onScreenDisplay: false, skipsCloseAnimation: false};
    for (var k in p) {
        if (k === "id") w.internalId = p.id;
        else if (k === "frame") w.frameGeometry = __rect(p.frame);
        else if (k === "client") w.clientGeometry = __rect(p.client);
        else if (k === "buffer") w.bufferGeometry = __rect(p.buffer);
        else w[k] = p[k];
    }
    if (!("client" in p) && w.frameGeometry)
        w.clientGeometry = __rect([w.frameGeometry.x, w.frameGeometry.y, w.frameGeometry.width, w.frameGeometry.height]);
    return w;
}
function screen(name, r, scale) { return {name: name, geometry: __rect(r), devicePixelRatio: scale}; }
var workspace = {screens: [], stackingOrder: [], cursorPos: {x: 0, y: 0}, activeWindow: null,
    currentDesktop: desktopOne, currentActivity: "activity-1", raised: [],
    raiseWindow: function(w) {
        this.raised.push(w);
        var i = this.stackingOrder.indexOf(w);
        if (i >= 0) { this.stackingOrder.splice(i, 1); this.stackingOrder.push(w); }
    }};
)JS");
}

// KWin 5's form of the same API: no stacking order and no screen list on
// the workspace, but `clientList()` whose clients know their `stackingOrder`
// and `screen`, the outputs only in `supportInformation()`, `activeClient`
// (whose activation raises), the current desktop as a number and no client
// rectangle, output or desktop list on a window.
//   win5({...})                 a window; `frame`/`buffer` as arrays
//   stack([a, b, c])            the stacking order, bottom first
//   screen5("DP-1", [x, y, w, h], scale)
inline QString kwin5Prelude()
{
    return QStringLiteral(R"JS(
var __calls = [];
function callDBus() { __calls.push(Array.prototype.slice.call(arguments)); }
function __rect(a) { return a ? {x: a[0], y: a[1], width: a[2], height: a[3]} : null; }
var __clients = [], __screens = [];
function win5(p) {
    var w = {internalId: "{00000000-0000-0000-0000-000000000000}", pid: 4242, caption: "",
        frameGeometry: __rect([0, 0, 100, 100]), bufferGeometry: null, screen: 0, stackingOrder: 0,
        desktopFileName: "", resourceClass: "", normalWindow: true, dialog: false, utility: false,
        toolbar: false, menu: false, dropdownMenu: false, popupMenu: false, tooltip: false,
        skipTaskbar: false, onAllDesktops: false, desktop: 1, activities: [], minimized: false,
        deleted: false, hidden: false, keepAbove: false, onScreenDisplay: false, skipsCloseAnimation: false};
    for (var k in p) {
        if (k === "id") w.internalId = p.id;
        else if (k === "frame") w.frameGeometry = __rect(p.frame);
        else if (k === "buffer") w.bufferGeometry = __rect(p.buffer);
        else w[k] = p[k];
    }
    return w;
}
function stack(list) { for (var i = 0; i < list.length; ++i) list[i].stackingOrder = i; __clients = list; }
function screen5(name, r, scale) { __screens.push({name: name, r: r, scale: scale}); }
var __active = null;
var workspace = {cursorPos: {x: 0, y: 0}, currentDesktop: 1, currentActivity: "", numScreens: 0,
    clientList: function() { return __clients.slice().reverse(); },
    supportInformation: function() {
        var text = "KWin Support Information:\n\nOutput backend\n==============\nName: KWin::VirtualBackend\n\n"
            + "Screens\n=======\nActive screen follows mouse:  yes\nNumber of Screens: " + __screens.length + "\n\n";
        for (var i = 0; i < __screens.length; ++i) {
            var s = __screens[i];
            text += "Screen " + i + ":\n---------\nName: " + s.name + "\nEnabled: 1\nGeometry: " + s.r[0] + "," + s.r[1]
                + "," + s.r[2] + "x" + s.r[3] + "\nScale: " + s.scale + "\nRefresh Rate: 60000\nAdaptive Sync: incapable\n\n";
        }
        return text + "Compositing\n===========\nName: none\n";
    }};
Object.defineProperty(workspace, "activeClient", {
    get: function() { return __active; },
    set: function(w) {
        __active = w;
        var top = 0;
        for (var i = 0; i < __clients.length; ++i) top = Math.max(top, __clients[i].stackingOrder);
        if (w) w.stackingOrder = top + 1;
    }});
)JS");
}

enum class KWinApi { V6, V5 };

struct KWinScriptCall
{
    bool called = false;
    QString error;           // engine error, empty when the script ran
    QStringList target;      // service, path, interface, method, token
    QString payload;
    QJsonObject result() const { return QJsonDocument::fromJson(payload.toUtf8()).object(); }
};

class KWinScriptHarness
{
public:
    // Evaluates the fixture, then the script; returns the script's D-Bus call.
    KWinScriptCall run(const QString& fixture, const QString& script, KWinApi api = KWinApi::V6)
    {
        KWinScriptCall call;
        const QString setup = (api == KWinApi::V6 ? kwinPrelude() : kwin5Prelude()) + QStringLiteral("var OWN=")
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(";\nvar FOREIGN=")
            + QString::number(foreignPid) + QStringLiteral(";\n") + fixture;
        QJSValue value = m_engine.evaluate(setup, QStringLiteral("fixture.js"));
        if (value.isError()) {
            call.error = QStringLiteral("fixture: ") + value.toString();
            return call;
        }
        value = m_engine.evaluate(script, QStringLiteral("job.js"));
        if (value.isError()) {
            call.error = value.toString();
            return call;
        }
        const QJSValue calls = m_engine.globalObject().property(QStringLiteral("__calls"));
        if (calls.property(QStringLiteral("length")).toInt() != 1) {
            call.error = QStringLiteral("callDBus called %1 times").arg(calls.property(QStringLiteral("length")).toInt());
            return call;
        }
        const QJSValue args = calls.property(0);
        call.called = true;
        for (int i = 0; i < 5; ++i)
            call.target.append(args.property(i).toString());
        call.payload = args.property(5).toString();
        return call;
    }

    // Reads state back after a run, e.g. "workspace.stackingOrder[0].keepAbove".
    QJSValue eval(const QString& expression) { return m_engine.evaluate(expression); }

private:
    QJSEngine m_engine;
};

} // namespace glimmora::test
