/*
 * Builds the JavaScript that KWin is to run and turns the JSON such a script reports into checked
 * C++ values. A one-shot script is put together from a shared API layer and the body for its mode;
 * its report goes through readPayload and then through the reader for that mode, with an error
 * text handed from step to step. The surface placer is the other kind: a script that stays loaded
 * and reports on its own. Scripts and readers are tied by the object keys they write and look up,
 * and bodies and builders by the placeholder words, so both sides have to change together.
 */
#include "platform/linux/kwinscripts.h"
#include "platform/linux/platformlog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QMainWindow>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace glimmora::kwinscript {
namespace {

// Looks texts up under the context of KWinIntegration, although these are free functions; a
// changed context string would no longer match the translations filed under it. Where there is no
// translation, Qt returns the source text, so the user sees the German one.
QString translated(const char* source)
{
    return QCoreApplication::translate("glimmora::KWinIntegration", source);
}

// The script bodies below only use KWin's scripting API, in the form of
// KWin 6 and of KWin 5. Placeholders are replaced textually; caller-supplied
// text always goes in last so that it is never searched for further
// placeholders.

// Every script starts here: the few places where the two APIs differ, each
// answered the KWin 6 way where KWin offers it. KWin 5 has no stacking order
// and no screen list on the workspace, but every client knows its place in
// the stacking order, and the support information lists the outputs with
// their names, geometry and scale. It reports no client rectangle either;
// there the part of the frame that the window's buffer covers stands in.
constexpr auto apiBlock = R"JS(
var api6=workspace.stackingOrder!==undefined;
var windowsInStackingOrder=function(){
 if(api6)return workspace.stackingOrder;
 var listed=workspace.clientList(),order=[];
 for(var i=0;i<listed.length;++i)order.push(listed[i]);
 order.sort(function(a,b){return a.stackingOrder-b.stackingOrder;});
 return order;
};
var listedOutputs=null;
var outputsOfSupportInformation=function(){
 var lines=String(workspace.supportInformation()).split("\n"),all=[],o=null,m;
 for(var i=0;i<lines.length;++i){
  var line=lines[i];
  if(/^Screen \d+:$/.test(line)){o={name:"",geometry:null,scale:NaN,enabled:true};all.push(o);continue;}
  if(!o)continue;
  if(line===""){o=null;continue;}
  if((m=/^Name: (.*)$/.exec(line)))o.name=m[1];
  else if((m=/^Enabled: (\d+)$/.exec(line)))o.enabled=m[1]!=="0";
  else if((m=/^Geometry: (-?\d+),(-?\d+),(\d+)x(\d+)$/.exec(line)))o.geometry={x:+m[1],y:+m[2],width:+m[3],height:+m[4]};
  else if((m=/^Scale: (.+)$/.exec(line)))o.scale=Number(m[1]);
 }
 return all;
};
var allOutputs=function(){
 if(listedOutputs)return listedOutputs;
 listedOutputs=[];
 if(api6){
  var s=workspace.screens;
  for(var i=0;i<s.length;++i)listedOutputs.push({name:String(s[i].name),geometry:s[i].geometry,scale:s[i].devicePixelRatio,enabled:true});
 }else{
  listedOutputs=outputsOfSupportInformation();
 }
 return listedOutputs;
};
var outputs=function(){
 var all=allOutputs(),used=[];
 for(var i=0;i<all.length;++i){if(all[i].enabled&&all[i].geometry)used.push(all[i]);}
 return used;
};
var scaleOf=function(w){
 if(w.output)return w.output.devicePixelRatio;
 if(!api6&&typeof w.screen==="number"){var o=allOutputs()[w.screen];if(o)return o.scale;}
 return undefined;
};
var clientOf=function(w){
 if(w.clientGeometry||api6)return w.clientGeometry;
 var f=w.frameGeometry,b=w.bufferGeometry;
 if(!f||!b)return null;
 var left=Math.max(f.x,b.x),top=Math.max(f.y,b.y);
 var right=Math.min(f.x+f.width,b.x+b.width),bottom=Math.min(f.y+f.height,b.y+b.height);
 return right>left&&bottom>top?{x:left,y:top,width:right-left,height:bottom-top}:null;
};
var activeWindow=function(){return api6?workspace.activeWindow:workspace.activeClient;};
var activate=function(w){if(api6)workspace.activeWindow=w;else workspace.activeClient=w;};
var raise=function(w){
 if(typeof workspace.raiseWindow==="function")workspace.raiseWindow(w);
 else activate(w);
};
)JS";

// Shared by the window modes: the current-desktop rule and the rectangle
// form of the results. The own-editor block uses onCurrentDesktop as well;
// it only calls it once the body below it has defined it.
constexpr auto helpers = R"JS(
var frameOf=function(g){return [g.x,g.y,g.width,g.height];};
var sameDesktop=function(a,b){return a===b||(!!a&&!!b&&a.id!==undefined&&a.id===b.id);};
var onCurrentDesktop=function(w){
 if(!w.onAllDesktops){
  if(w.desktops===undefined&&typeof w.desktop==="number"){
   if(w.desktop!==workspace.currentDesktop)return false;
  }else{
   var d=w.desktops||[],found=false;
   for(var i=0;i<d.length;++i){if(sameDesktop(d[i],workspace.currentDesktop)){found=true;break;}}
   if(!found)return false;
  }
 }
 var a=w.activities||[];
 if(a.length>0){
  var hit=false;
  for(var j=0;j<a.length;++j){if(String(a[j])===String(workspace.currentActivity)){hit=true;break;}}
  if(!hit)return false;
 }
 return true;
};
)JS";

// Tells a visible editor window of ours apart from every other window of
// this process; only a window that matches an entry unambiguously counts.
constexpr auto ownEditorBlock = R"JS(
var matchesOwnEditor=function(w,e){
 if(!w||w.pid!==OWN_PID||w.hidden||w.deleted||w.minimized||!w.normalWindow)return false;
 if(w.utility||w.toolbar||w.menu||w.dropdownMenu||w.popupMenu||w.tooltip||w.skipTaskbar)return false;
 if(!onCurrentDesktop(w))return false;
 var g=clientOf(w);
 if(!g)return false;
 return String(w.caption)===e.title&&Math.abs(g.width-e.width)<=1&&Math.abs(g.height-e.height)<=1;
};
var isVisibleOwnEditor=function(w){
 var order=windowsInStackingOrder();
 for(var i=0;i<ownEditors.length;++i){
  var e=ownEditors[i];
  if(!matchesOwnEditor(w,e))continue;
  var n=0;
  for(var j=0;j<order.length;++j){if(matchesOwnEditor(order[j],e))++n;}
  if(n===1)return true;
 }
 return false;
};
)JS";

// The workspace is the box around the enabled outputs: 1920x1080 at 0,0 beside 2560x1440 at 1920,0
// gives [0,0,4480,1440]. Without an output the bounds stay infinite and the body throws, which
// buildScript's wrapper reports as an error. The loop runs down the stacking order, so the topmost
// window comes first in the list. Windows with an empty frame are left out, since readCatalog
// refuses the whole list over one bad rectangle. Buffer and scale are sent together or not at all.
constexpr auto catalogBody = R"JS(
var screens=outputs();
var left=Infinity,top=Infinity,right=-Infinity,bottom=-Infinity;
for(var s=0;s<screens.length;++s){
 var sg=screens[s].geometry;
 left=Math.min(left,sg.x);top=Math.min(top,sg.y);
 right=Math.max(right,sg.x+sg.width);bottom=Math.max(bottom,sg.y+sg.height);
}
if(!isFinite(left)||right<=left||bottom<=top)throw new Error("workspace");
var order=windowsInStackingOrder(),windows=[],current=activeWindow();
var activeId=current?String(current.internalId):"";
for(var k=order.length-1;k>=0;--k){
 var w=order[k];
 if(!w)continue;
 if(OWN_FILTER)continue;
 if(w.minimized||w.deleted||w.hidden)continue;
 if(!(w.normalWindow||w.dialog||w.utility||w.toolbar||w.menu||w.dropdownMenu||w.popupMenu))continue;
 if(!onCurrentDesktop(w))continue;
 var f=w.frameGeometry;
 var entry={id:String(w.internalId),rect:frameOf(f),pid:w.pid,
  application:String(w.desktopFileName||w.resourceClass||"").substring(0,256),
  transientOverlay:!!(w.menu||w.dropdownMenu||w.popupMenu||w.tooltip),active:String(w.internalId)===activeId};
 var client=clientOf(w);
 if(client)entry.client=frameOf(client);
 var scale=scaleOf(w);
 if(w.bufferGeometry&&scale!==undefined){entry.buffer=frameOf(w.bufferGeometry);entry.scale=scale;}
 if(f.width>0&&f.height>0)windows.push(entry);
}
var cursor=workspace.cursorPos;
result={workspace:[left,top,right-left,bottom-top],windows:windows,cursor:[cursor.x,cursor.y]};
)JS";

// First half of the activation body; it ends in the middle of a comparison, and buildScript
// appends the process id as digits before the second half. The loop starts at the top of the
// stacking order, so the first match is the uppermost one.
constexpr auto activateBodyStart = R"JS(
var order=windowsInStackingOrder(),target=null;
for(var k=order.length-1;k>=0;--k){
 var w=order[k];
 if(w&&w.pid===)JS";
// Windows whose caption carries the surface marker are passed over. The answer is read back from
// KWin after the call: it is true when the chosen window is the active one at that moment, and
// false when no window matched.
constexpr auto activateBodyEnd = R"JS(&&!w.hidden&&!w.deleted&&!w.minimized&&(w.normalWindow||w.dialog||w.utility)
  &&String(w.caption).indexOf(SURFACE_MARKER)<0){target=w;break;}
}
if(target)activate(target);
result={activated:target!==null&&activeWindow()===target};
)JS";

// KWin's id is compared without braces and in lower case, so TARGET_ID has to come in that form:
// {AB12...} in KWin matches ab12... here. The report repeats TARGET_ID as it was given, which is
// what readRaise compares. A target that is hidden, minimized, filtered out or on another desktop
// ends in the thrown error, not in a raise.
constexpr auto raiseBody = R"JS(
var order=windowsInStackingOrder(),target=null;
for(var k=0;k<order.length;++k){
 var w=order[k];
 if(!w||w.hidden||w.deleted||w.minimized)continue;
 if(OWN_FILTER)continue;
 if(String(w.internalId).replace(/[{}]/g,"").toLowerCase()!==TARGET_ID)continue;
 if(!onCurrentDesktop(w))continue;
 if(w.normalWindow||w.dialog||w.utility||w.toolbar||w.menu||w.dropdownMenu||w.popupMenu)target=w;
}
if(!target)throw new Error("target");
raise(target);
result={raised:true,id:TARGET_ID,rect:frameOf(target.frameGeometry)};
)JS";

// On KWin 5 an output without a scale line in the support information has the scale NaN.
// JSON.stringify writes that as null, and readLayout then refuses the whole layout instead of
// taking a made-up scale.
constexpr auto layoutBody = R"JS(
var screens=outputs(),outputList=[];
for(var s=0;s<screens.length;++s){
 var o=screens[s],g=o.geometry;
 outputList.push({name:String(o.name),rect:[g.x,g.y,g.width,g.height],scale:o.scale});
}
result={outputs:outputList};
)JS";

// The title has to name exactly one visible window of the process; with none or with two of the
// same title the body throws and nothing is pinned. keepAbove is read back after it is set, so the
// report tells what KWin took on.
constexpr auto pinBody = R"JS(
var order=windowsInStackingOrder(),count=0,target=null;
for(var k=0;k<order.length;++k){
 var w=order[k];
 if(w&&w.pid===OWN_PID&&!w.hidden&&!w.deleted&&!w.minimized&&w.normalWindow&&String(w.caption)===TARGET_TITLE){++count;target=w;}
}
if(count!==1)throw new Error("target");
target.keepAbove=true;
result={pinned:target.keepAbove===true,title:TARGET_TITLE};
)JS";

// Positional arguments: %1 process id, %2..%5 x, y, width, height. The
// window is an on-screen display or one of our surfaces that KWin places.
constexpr auto excludeBody = R"JS(
var order=windowsInStackingOrder(),candidates=[];
for(var k=0;k<order.length;++k){
 var w=order[k];
 if(!w||w.pid!==%1||!(w.onScreenDisplay||String(w.caption).indexOf(SURFACE_MARKER)>=0)||w.deleted||w.hidden)continue;
 var g=w.frameGeometry;
 if(Math.abs(g.x-(%2))<=1&&Math.abs(g.y-(%3))<=1&&Math.abs(g.width-(%4))<=1&&Math.abs(g.height-(%5))<=1)candidates.push(w);
}
var excluded=false;
if(candidates.length===1&&typeof candidates[0].excludeFromCapture==="boolean"){
 candidates[0].excludeFromCapture=true;
 candidates[0].skipsCloseAnimation=true;
 excluded=candidates[0].excludeFromCapture===true;
}
result={excluded:excluded};
)JS";

// The surface placer. It follows the windows of our process; the ones whose
// caption carries the marker are placed as the JSON after it says. A move is
// applied at once, a new size only once the client drew it, and a move asked
// for together with a new size is lost when the client resizes itself
// meanwhile: so it moves first at the present size, then sizes. KWin
// activates a window it takes on before anyone hears of it; a surface that
// shall not have the keyboard hands it back at once.
constexpr auto placerBody = R"JS(
var ownPid=OWN_PID,destination=DESTINATION,callbackPath=CALLBACK_PATH,runToken=TOKEN,kwinOwner=KWIN_OWNER;
var scriptName=SCRIPT_NAME,marker=MARKER,livenessMs=LIVENESS_MS;
var gone=false,connections=[],tracked=[],docks=[],lastOther=null,lastAreas="",timer=null,giveBack=null;
var connectTo=function(list,signal,handler){
 if(signal&&typeof signal.connect==="function"){signal.connect(handler);list.push([signal,handler]);}
};
var disconnectAll=function(list){
 for(var i=0;i<list.length;++i){try{list[i][0].disconnect(list[i][1]);}catch(e){}}
 list.length=0;
};
var stop=function(){
 if(gone)return;
 gone=true;
 if(timer)timer.stop();
 if(giveBack)giveBack.stop();
 disconnectAll(connections);
 for(var i=0;i<tracked.length;++i)disconnectAll(tracked[i].connections);
 tracked=[];
 callDBus(kwinOwner,"/Scripting","org.kde.kwin.Scripting","unloadScript",scriptName);
};
var send=function(report){
 if(gone)return;
 callDBus(destination,callbackPath,"org.glimmora.KWinSurfaces","deliver",runToken,JSON.stringify(report),
  function(answer){if(!gone&&String(answer)!=="ok")stop();});
};
var finite=function(v){return typeof v==="number"&&isFinite(v)&&Math.abs(v)<=1000000;};
var near=function(a,b){return Math.abs(a-b)<0.5;};
var sameRect=function(g,r){return near(g.x,r[0])&&near(g.y,r[1])&&near(g.width,r[2])&&near(g.height,r[3]);};
var placementOf=function(w){
 if(!w||w.deleted||w.pid!==ownPid)return null;
 var c=String(w.caption),at=c.indexOf(marker);
 if(at<0)return null;
 var s=null;
 try{s=JSON.parse(c.substring(at+marker.length));}catch(e){return null;}
 if(!s||typeof s.id!=="string"||!Array.isArray(s.rect)||s.rect.length!==4||!finite(s.focus))return null;
 for(var i=0;i<4;++i){if(!finite(s.rect[i]))return null;}
 if(!(s.rect[2]>0&&s.rect[3]>0))return null;
 s.full=s.full===true;
 return s;
};
// Windows are told apart by KWin's id: the object a signal hands over
// need not be the one an earlier signal did.
var idOf=function(w){return w?String(w.internalId):"";};
var entryOf=function(w){
 var id=idOf(w);
 for(var i=0;i<tracked.length;++i){if(tracked[i].id===id)return tracked[i];}
 return null;
};
var focusHolder=function(except){
 var best=null;
 for(var i=0;i<tracked.length;++i){
  var t=tracked[i];
  if(t.id!==idOf(except)&&t.placement&&t.placement.focus>0&&(!best||t.placement.focus>best.placement.focus))best=t;
 }
 return best;
};
var handBack=function(t){
 var holder=focusHolder(t.w);
 if(holder)activate(holder.w);
 else if(lastOther&&!lastOther.deleted)activate(lastOther);
};
// A surface that spans its screen asks for the full screen itself, for
// the output it is on: KWin sends a script's full-screen state to a client
// only along with a new size. Here it is only put back where it belongs.
var place=function(t){
 var w=t.w,s=t.placement,r=s.rect,g=w.frameGeometry;
 if(sameRect(g,r)&&(s.full||!w.fullScreen))return;
 if(w.fullScreen)w.fullScreen=false;
 g=w.frameGeometry;
 if(!near(g.x,r[0])||!near(g.y,r[1]))w.frameGeometry={x:r[0],y:r[1],width:g.width,height:g.height};
 if(!near(g.width,r[2])||!near(g.height,r[3]))w.frameGeometry={x:r[0],y:r[1],width:r[2],height:r[3]};
};
var check=function(t){
 if(!t.placement||t.reported)return;
 var g=t.w.frameGeometry;
 if(!sameRect(g,t.placement.rect))return;
 t.reported=true;
 send({kind:"placed",id:t.placement.id,rect:[g.x,g.y,g.width,g.height]});
};
var apply=function(t){
 var w=t.w,caption=String(w.caption);
 if(caption===t.caption)return;
 t.caption=caption;
 var previous=t.placement,s=placementOf(w);
 t.placement=s;
 if(!s)return;
 t.reported=false;
 t.corrections=0;
 if(!w.skipTaskbar)w.skipTaskbar=true;
 if(!w.skipPager)w.skipPager=true;
 if(!w.skipSwitcher)w.skipSwitcher=true;
 if(!w.onAllDesktops)w.onAllDesktops=true;
 if(w.keepBelow)w.keepBelow=false;
 if(!w.keepAbove)w.keepAbove=true;
 if(w.minimized)w.minimized=false;
 place(t);
 if(s.focus>0){
  if(!previous||previous.focus!==s.focus)activate(w);
 }else if(idOf(activeWindow())===t.id&&(!previous||previous.focus>0)){
  handBack(t);
 }
 check(t);
};
var watch=function(w){
 if(gone||!w||w.deleted||w.pid!==ownPid||entryOf(w))return;
 var t={w:w,id:idOf(w),placement:null,caption:null,reported:false,corrections:0,connections:[]};
 tracked.push(t);
 connectTo(t.connections,w.captionChanged,function(){apply(t);});
 connectTo(t.connections,w.frameGeometryChanged,function(){
  if(!t.placement)return;
  var g=w.frameGeometry,r=t.placement.rect;
  // Moved away at its own size (by KWin, or by the user with the window
  // manager's keys): back, a few times at most, so that no one can make
  // us fight KWin for good.
  if(!t.placement.full&&near(g.width,r[2])&&near(g.height,r[3])&&!sameRect(g,r)&&t.corrections<3){
   ++t.corrections;
   place(t);
  }
  check(t);
 });
 apply(t);
};
var forget=function(w){
 var id=idOf(w);
 for(var i=0;i<tracked.length;++i){
  if(tracked[i].id===id){disconnectAll(tracked[i].connections);tracked.splice(i,1);return;}
 }
};
var areaOf=function(index){
 try{
  var a=api6?workspace.clientArea(KWin.MaximizeArea,workspace.screens[index],workspace.currentDesktop)
            :workspace.clientArea(KWin.MaximizeArea,index,workspace.currentDesktop);
  return a&&a.width>0&&a.height>0?[a.x,a.y,a.width,a.height]:null;
 }catch(e){return null;}
};
var reportAreas=function(){
 if(gone)return;
 listedOutputs=null;
 var all=allOutputs(),list=[];
 for(var i=0;i<all.length&&list.length<64;++i){
  var o=all[i];
  if(!o.enabled||!o.geometry)continue;
  var g=o.geometry;
  list.push({name:String(o.name),rect:[g.x,g.y,g.width,g.height],area:areaOf(i)});
 }
 var text=JSON.stringify(list);
 if(text===lastAreas)return;
 lastAreas=text;
 send({kind:"areas",outputs:list});
};
var watchDock=function(w){
 if(!w||!w.dock)return;
 for(var i=0;i<docks.length;++i){if(idOf(docks[i])===idOf(w))return;}
 docks.push(w);
 connectTo(connections,w.frameGeometryChanged,reportAreas);
};
try{
 var all=windowsInStackingOrder();
 for(var i=0;i<all.length;++i){watchDock(all[i]);watch(all[i]);}
 var current=activeWindow();
 if(current&&!placementOf(current))lastOther=current;
 connectTo(connections,workspace.windowAdded||workspace.clientAdded,function(w){watchDock(w);watch(w);reportAreas();});
 connectTo(connections,workspace.windowRemoved||workspace.clientRemoved,function(w){
  forget(w);
  for(var d=0;d<docks.length;++d){if(idOf(docks[d])===idOf(w)){docks.splice(d,1);break;}}
  if(lastOther&&idOf(lastOther)===idOf(w))lastOther=null;
  reportAreas();
 });
 // KWin activates a surface it maps anew, or one the user clicks, after
 // we first saw it; one that shall not have the keyboard gives it back,
 // once KWin is done activating: activating another window from within
 // KWin's own activation is not safe while a window is going away.
 if(typeof QTimer==="function"){
  giveBack=new QTimer();
  giveBack.singleShot=true;
  giveBack.interval=0;
  giveBack.timeout.connect(function(){
   if(gone)return;
   var t=entryOf(activeWindow());
   if(t&&t.placement&&!(t.placement.focus>0))handBack(t);
  });
 }
 connectTo(connections,workspace.windowActivated||workspace.clientActivated,function(w){
  if(!w)return;
  var t=entryOf(w);
  if(t&&t.placement){if(giveBack&&!(t.placement.focus>0))giveBack.start();}
  else if(!placementOf(w))lastOther=w;
 });
 connectTo(connections,workspace.screensChanged,reportAreas);
 connectTo(connections,workspace.numberScreensChanged,reportAreas);
 connectTo(connections,workspace.screenResized,reportAreas);
 connectTo(connections,workspace.virtualScreenGeometryChanged,reportAreas);
 connectTo(connections,workspace.currentDesktopChanged,reportAreas);
 if(typeof QTimer==="function"){
  timer=new QTimer();
  timer.interval=livenessMs;
  timer.timeout.connect(function(){send({kind:"alive"});});
  timer.start();
 }
}catch(e){
 send({kind:"failed"});
 stop();
 return;
}
reportAreas();
)JS";

// JSON text that stays one string token in any JavaScript engine: older
// engines end a string literal at U+2028/U+2029, which JSON leaves raw. Both
// can only occur inside strings there, so escaping them is always valid.
QString scriptJson(const QByteArray& json)
{
    // JSON is UTF-8, where each of the two separators takes three bytes; decoding first lets them
    // be replaced as single characters.
    QString text = QString::fromUtf8(json);
    // The doubled backslash puts the six characters of the escape into the script, which the
    // engine reads back as the same separator. The text therefore changes while the value the
    // script sees does not.
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return text;
}

// Accepts JSON numbers alone: the string "12" is refused, and so is null, which is what a script's
// NaN or Infinity turns into. The limit itself still counts as within. `out` stays untouched for a
// value of another type but is already written when a number is too large, so it may be used only
// after a true result.
bool finiteWithin(const QJsonValue& value, double limit, double& out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return std::isfinite(out) && std::abs(out) <= limit;
}

// Gives the containment tests their tolerance: 10,10 with 100x50 grown by 1 becomes 9,9 with
// 102x52, so an edge that rounding moved by one unit still lies inside.
QRectF grown(const QRectF& r, qreal by)
{
    return r.adjusted(-by, -by, by, by);
}

// The caller has already checked id and frame. What is read here is optional: a field that fails
// its check keeps its default and the window stays in the list. The client area has to be settled
// before the buffer, because the test for a decorated window compares the two.
WindowCandidate candidateFrom(const QJsonObject& window, const QString& id, const QRectF& frame)
{
    WindowCandidate candidate;
    candidate.id = id;
    candidate.frameGeometry = frame;
    candidate.transientOverlay = window.value(QLatin1String("transientOverlay")).toBool(false);
    candidate.active = window.value(QLatin1String("active")).toBool(false);

    // The script cuts this name at 256 characters, so a longer one did not come from it in that
    // form; it is dropped rather than shortened, as is one with a null character.
    const QString application = window.value(QLatin1String("application")).toString();
    if (application.size() <= 256 && !application.contains(QChar(0)))
        candidate.application = application.trimmed();

    // Process id and client rectangle are taken over together or not at all. JSON has no integer
    // type, so the id is checked to be whole, positive and within a signed 32-bit integer before
    // the cast: 4242 passes, 4242.5 and 0 do not. The client area may stick out of the frame by at
    // most one unit on each side.
    const QJsonValue pid = window.value(QLatin1String("pid"));
    QRectF client;
    if (pid.isDouble()) {
        const double value = pid.toDouble();
        if (std::isfinite(value) && value > 0 && value <= 2147483647.0 && std::floor(value) == value
            && rect(window.value(QLatin1String("client")), client) && grown(frame, 1).contains(client)) {
            candidate.pid = static_cast<qint64>(value);
            candidate.clientGeometry = client;
        }
    }

    // Buffer and scale also belong together, since a buffer without its scale cannot be related to
    // pixels. An example of a buffer with shadows: the frame 100,100 800x600 and the buffer 74,77
    // 852x652 pass, as the buffer encloses the frame and stays within 256 units of it.
    const QJsonValue scale = window.value(QLatin1String("scale"));
    QRectF buffer;
    if (rect(window.value(QLatin1String("buffer")), buffer) && scale.isDouble()) {
        const double value = scale.toDouble();
        // A window that draws its own edges (or none) has a buffer that covers
        // the frame, reaching beyond it by GTK's shadows; around a window
        // that KWin decorates, as Plasma's Breeze does, the buffer is the
        // client's surface: it covers the client area and lies inside the
        // frame.
        const bool coversFrame = grown(buffer, 1).contains(frame) && grown(frame, 256).contains(buffer);
        // Example: the frame 0,0 800x630 with a title bar of 30 has client and buffer both at 0,30
        // 800x600. The buffer does not cover the frame, but it covers the client area and lies in
        // the frame, so it counts. The process id is set above together with the client rectangle,
        // so a positive one means there is a rectangle to compare with.
        const bool decoratedByKWin = candidate.pid > 0 && grown(buffer, 1).contains(candidate.clientGeometry)
            && grown(frame, 1).contains(buffer);
        // Both ends of the scale range are accepted. A buffer that fits neither picture is dropped
        // along with its scale, and the candidate goes on without them.
        if (std::isfinite(value) && value >= 0.5 && value <= 8.0 && (coversFrame || decoratedByKWin)) {
            candidate.bufferGeometry = buffer;
            candidate.scale = value;
        }
    }
    return candidate;
}

} // namespace

// Turns text into a JavaScript string token, quotes included, so placeholders stand without quotes
// in the bodies. The JSON writer does the escaping: a"b becomes "a\"b". The value goes through an
// array because a QJsonDocument holds an array or an object at its top, not a bare string.
QString literal(const QString& value)
{
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // ["..."] without the brackets.
    return scriptJson(json.mid(1, json.size() - 2));
}

// Reads [x, y, width, height]. The position may be negative, as for a monitor left of the main
// one, while width and height must be above 0 and at most 32768; [-1920,0,1920,1080] passes,
// [0,0,0,1080] does not. `out` is written on success alone, so a caller's rectangle survives a
// refusal. The same limits hold for windows, outputs and the whole workspace.
bool rect(const QJsonValue& value, QRectF& out)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return false;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        if (!finiteWithin(array.at(i), 1000000.0, n[i]))
            return false;
    }
    if (!(n[2] > 0 && n[2] <= 32768 && n[3] > 0 && n[3] <= 32768))
        return false;
    out = QRectF(n[0], n[1], n[2], n[3]);
    return true;
}

// The text declares its functions with var in whatever scope it is pasted into. It has to come
// before the bodies that call them, and inside a function, so that the names do not become globals
// of the script.
QString apiPrelude()
{
    return QString::fromUtf8(apiBlock);
}

// The result is one function that calls itself. The body leaves its answer in `result`, anything
// it throws becomes {error:true}, and the D-Bus call after the catch reports either of them. A
// syntax error is not caught that way: the engine then runs nothing and no report is sent, so each
// inserted piece has to be valid JavaScript where it lands.
QString buildScript(const ScriptParameters& p)
{
    const QString pid = QString::number(p.processId);
    QString prefix;
    // The filter is an expression that is true for windows to skip. By default that is each window
    // of this process, so the program does not list or raise itself.
    QString filter = QLatin1String("w.pid===") + pid;
    const bool windowMode = p.mode == KWinIntegration::Catalog || p.mode == KWinIntegration::RaiseWindow;
    // With editors to show, the filter lets them through: for process 4242 it becomes
    // (w.pid===4242&&!isVisibleOwnEditor(w)). Without entries the plain filter stays, and the
    // block that would need the list is left out.
    if (windowMode && !p.ownEditors.isEmpty()) {
        // The process id is replaced in the fixed block alone, before it is joined to the list of
        // titles. The prefix is also kept apart from the body, so the replacements below do not
        // search it: an editor title containing the word OWN_FILTER arrives unchanged.
        prefix = QLatin1String("var ownEditors=")
            + scriptJson(QJsonDocument(p.ownEditors).toJson(QJsonDocument::Compact)) + QLatin1Char(';')
            + QString::fromUtf8(ownEditorBlock).replace(QLatin1String("OWN_PID"), pid);
        filter = QLatin1String("(w.pid===") + pid + QLatin1String("&&!isVisibleOwnEditor(w))");
    }

    QString body;
    switch (p.mode) {
    case KWinIntegration::ActivateOwnWindow:
        // Our capture surfaces stay above the editor and never take the
        // keyboard, so the topmost of our windows is not always the one.
        body = QString::fromUtf8(activateBodyStart) + pid + QString::fromUtf8(activateBodyEnd);
        body.replace(QLatin1String("SURFACE_MARKER"), literal(QString::fromLatin1(surfaceMarker)));
        break;
    case KWinIntegration::RaiseWindow:
        // The helpers go first because the raise body calls onCurrentDesktop and frameOf, which
        // are variables and have no value until their lines have run.
        body = QString::fromUtf8(helpers) + QString::fromUtf8(raiseBody);
        body.replace(QLatin1String("OWN_FILTER"), filter);
        body.replace(QLatin1String("TARGET_ID"), literal(p.argument));
        break;
    case KWinIntegration::LayoutFingerprint:
        body = QString::fromUtf8(layoutBody);
        break;
    case KWinIntegration::PinOwnWindow:
        body = QString::fromUtf8(pinBody);
        // The process id is replaced before the title goes in; the other way round, a title with
        // the word OWN_PID in it would be altered and would match no window.
        body.replace(QLatin1String("OWN_PID"), pid);
        body.replace(QLatin1String("TARGET_TITLE"), literal(p.argument));
        break;
    case KWinIntegration::ExcludeFromCapture:
        // This form of arg() fills the five places in one pass, so inserted text is not searched
        // for further % marks. The body puts the numbers in parentheses for the sake of negative
        // positions: g.x-(-1920) is valid, while g.x--1920 would be a syntax error that keeps the
        // script from running.
        body = QString::fromUtf8(excludeBody)
                   .arg(pid, QString::number(p.rect.x()), QString::number(p.rect.y()),
                        QString::number(p.rect.width()), QString::number(p.rect.height()));
        body.replace(QLatin1String("SURFACE_MARKER"), literal(QString::fromLatin1(surfaceMarker)));
        break;
    // Shares its branch with the default, so a mode without a case of its own yields a window
    // list, which changes nothing in KWin.
    case KWinIntegration::Catalog:
    default:
        body = QString::fromUtf8(helpers) + QString::fromUtf8(catalogBody);
        body.replace(QLatin1String("OWN_FILTER"), filter);
        break;
    }

    // The pieces are joined in the order they depend on each other: API functions, editor list and
    // its matcher, then the body. The token travels as the first argument of the report, ahead of
    // the JSON text.
    return QLatin1String("(function(){var result;try{") + apiPrelude() + prefix + body
        + QLatin1String("}catch(e){result={error:true};}callDBus(") + literal(p.busName) + QLatin1Char(',')
        + literal(p.objectPath) + QLatin1Char(',') + literal(QStringLiteral("org.glimmora.KWinIntegration"))
        + QLatin1Char(',') + literal(QStringLiteral("deliver")) + QLatin1Char(',') + literal(p.token)
        + QLatin1String(",JSON.stringify(result));})();");
}

// Unlike buildScript this adds no catch of its own: the placer body has one around its setup,
// where it reports "failed" and unloads itself. The `return` in that handler is legal only because
// the text is wrapped in a function here.
QString surfacePlacerScript(const PlacerParameters& p)
{
    // In the running script a surface is steered by its caption: after the marker comes JSON with
    // a string `id`, four numbers in `rect` and a number `focus`. Each changed caption is applied
    // anew, allows one further "placed" report and resets the count of corrections, of which there
    // are at most three. Positions count as equal when they differ by less than half a unit, so
    // 100.4 satisfies 100 and 100.5 does not.
    QString text = QString::fromUtf8(placerBody);
    // Everything goes in as a literal; the values are our own names, numbers
    // and hexadecimal tokens, none of which holds a placeholder.
    text.replace(QLatin1String("OWN_PID"), QString::number(p.processId));
    // The interval of the "alive" report, where the engine offers QTimer. An answer to any report
    // other than "ok" makes the script stop, so this bounds how long a quiet script goes without
    // asking.
    text.replace(QLatin1String("LIVENESS_MS"), QString::number(p.livenessMs));
    text.replace(QLatin1String("DESTINATION"), literal(p.busName));
    text.replace(QLatin1String("CALLBACK_PATH"), literal(p.objectPath));
    // Owner and plug-in name are what the script passes to KWin when it unloads itself. The name
    // must be the one the script was loaded under, otherwise that call does not reach this script.
    text.replace(QLatin1String("KWIN_OWNER"), literal(p.kwinOwner));
    text.replace(QLatin1String("SCRIPT_NAME"), literal(p.pluginName));
    text.replace(QLatin1String("MARKER"), literal(QString::fromLatin1(surfaceMarker)));
    text.replace(QLatin1String("TOKEN"), literal(p.token));
    return QLatin1String("(function(){") + apiPrelude() + text + QLatin1String("})();");
}

// Describes the editor windows by title and size, the traits matchesOwnEditor in the script
// compares. It reads widgets, so it has to run on the GUI thread, and the result holds for that
// moment: an editor renamed or resized before the script runs no longer matches and is filtered
// out like the rest of the process.
QJsonArray ownEditorEntries()
{
    QJsonArray entries;
    // Widgets exist only under a QApplication. With a plain core application, or none, the list
    // stays empty and buildScript falls back to skipping the whole process.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return entries;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        // Bounds the script's work, as it goes through the stacking order again for an entry that
        // matches. Editors after the eighth are treated like other windows of the process.
        if (entries.size() >= 8)
            break;
        if (!qobject_cast<QMainWindow*>(widget) || widget->objectName() != QLatin1String("GlimmoraEditor"))
            continue;
        if (!widget->isVisible() || widget->isMinimized())
            continue;
        // A widget has no QWindow until its native window is created, and the QWindow has no
        // platform handle before that either; such an editor cannot be on the screen yet.
        QWindow* window = widget->windowHandle();
        if (!window || !window->handle())
            continue;
        const QString title = window->title();
        if (title.isEmpty() || title.size() > 2048 || title.contains(QChar(0)))
            continue;
        // The geometry of a QWindow leaves out the window manager's frame, which is why the script
        // compares it with the client area and not with the frame; a title bar would otherwise
        // spoil the match.
        const QRect geometry = window->geometry();
        entries.append(QJsonObject{
            {QStringLiteral("title"), title},
            {QStringLiteral("width"), geometry.width()},
            {QStringLiteral("height"), geometry.height()},
        });
    }
    return entries;
}

// `error` goes both ways: a text already in it is kept, so the first failure is the one reported.
// The object returned may be empty, and the readers cope with that.
QJsonObject readPayload(const QString& payload, QString& error)
{
    QJsonDocument document;
    // A payload that is too long is not parsed at all. The document then stays null, which the
    // test below treats like malformed JSON.
    if (payload.size() <= maxPayloadLength)
        document = QJsonDocument::fromJson(payload.toUtf8());
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    // The mere presence of the "error" key counts, whatever its value. Valid JSON of another
    // shape, such as an array, passes here as an empty object; the readers then refuse it for its
    // missing fields.
    if (error.isEmpty() && (document.isNull() || object.contains(QLatin1String("error"))))
        error = translated("KDE lieferte keine gültigen Fensterdaten.");
    return object;
}

// The catalogue is taken whole or refused whole: one bad window leaves a result with nothing but
// the error. The checks run from workspace to cursor to windows, each skipped once an error
// stands, apart from the count of windows.
CatalogResult readCatalog(const QJsonObject& object, const QString& givenError)
{
    QString error = givenError;
    QRectF workspace;
    const QJsonValue windowsValue = object.value(QLatin1String("windows"));
    if (error.isEmpty() && (!rect(object.value(QLatin1String("workspace")), workspace) || !windowsValue.isArray()))
        error = translated("KDE lieferte keine gültige Arbeitsfläche.");

    QPointF cursor;
    if (error.isEmpty()) {
        // The cursor has to lie in the workspace just read, so this depends on that check having
        // passed. The right and bottom edges still count as inside: with a workspace from 0 to
        // 1920, x = 1920 is accepted and 1921 is not.
        const QJsonArray point = object.value(QLatin1String("cursor")).toArray();
        double x = 0;
        double y = 0;
        if (!object.value(QLatin1String("cursor")).isArray() || point.size() != 2
            || !finiteWithin(point.at(0), 1000000.0, x) || !finiteWithin(point.at(1), 1000000.0, y)) {
            error = translated("KDE lieferte keine gültige Mausposition.");
        } else if (x < workspace.left() || x > workspace.left() + workspace.width() || y < workspace.top()
                   || y > workspace.top() + workspace.height()) {
            error = translated("Die Mausposition liegt außerhalb der KDE-Arbeitsfläche.");
        } else {
            cursor = QPointF(x, y);
        }
    }

    const QJsonArray windows = windowsValue.toArray();
    // Checked even after an earlier failure: a flood of windows is the
    // more telling report.
    if (windows.size() > 4096)
        error = translated("KDE lieferte zu viele Fenster.");

    QList<WindowCandidate> candidates;
    if (error.isEmpty()) {
        candidates.reserve(windows.size());
        // Ids must be unique, as a later raise names its window by id alone and a repeated one
        // would be ambiguous.
        QSet<QString> seen;
        for (const QJsonValue& value : windows) {
            // An entry that is no object turns into an empty one here; its empty id is no UUID, so
            // the test below refuses it without a case of its own.
            const QJsonObject window = value.toObject();
            const QString id = window.value(QLatin1String("id")).toString();
            QRectF frame;
            if (QUuid::fromString(id).isNull() || seen.contains(id)
                || !rect(window.value(QLatin1String("rect")), frame)) {
                // Candidates gathered so far stay in the local list, but the error keeps them from
                // reaching the result.
                error = translated("KDE lieferte ungültige Fenstergeometrien.");
                break;
            }
            seen.insert(id);
            candidates.append(candidateFrom(window, id, frame));
        }
    }

    CatalogResult result;
    if (!error.isEmpty()) {
        qCWarning(kwinLog) << "KWin's window list refused:" << error;
        result.error = error;
        return result;
    }
    result.windows = std::move(candidates);
    // Rounds outward to whole units, so that no part of the workspace is cut off: a width of
    // 1706.5 from 0 becomes 1707. The cursor keeps its fraction.
    result.workspace = workspace.toAlignedRect();
    result.cursor = cursor;
    return result;
}

// `target` has to be spelled exactly as the argument the script was built with, since the script
// sends that text back and the comparison is literal. The frame is set only when confirmation, id
// and rectangle are all in order; otherwise the error is.
RaiseResult readRaise(const QJsonObject& object, const QString& target, const QString& givenError)
{
    RaiseResult result;
    result.error = givenError;
    if (!result.error.isEmpty())
        return result;
    QRectF frame;
    if (object.value(QLatin1String("raised")).toBool(false)
        && object.value(QLatin1String("id")).toString() == target
        && rect(object.value(QLatin1String("rect")), frame)) {
        result.frame = frame;
    } else {
        qCWarning(kwinLog) << "KWin did not confirm raising window" << target;
        result.error = translated("Das Zielfenster konnte nicht sicher angehoben werden.");
    }
    return result;
}

// Checks the outputs and boils them down to a fingerprint by which two layouts can be compared. As
// with the catalogue, one invalid output refuses the whole layout.
LayoutResult readLayout(const QJsonObject& object, const QString& givenError)
{
    QString error = givenError;
    const QJsonArray outputs = object.value(QLatin1String("outputs")).toArray();
    if (error.isEmpty() && (outputs.isEmpty() || outputs.size() > 64))
        error = translated("KDE lieferte keine gültige Monitoranordnung.");

    QList<QJsonObject> records;
    if (error.isEmpty()) {
        QSet<QString> names;
        for (const QJsonValue& value : outputs) {
            const QJsonObject output = value.toObject();
            const QString name = output.value(QLatin1String("name")).toString();
            const QJsonValue geometry = output.value(QLatin1String("rect"));
            const QJsonValue scaleValue = output.value(QLatin1String("scale"));
            QRectF ignored;
            // A missing or null scale reads as 0 here; the isDouble test below refuses it, as does
            // the lower limit.
            const double scale = scaleValue.toDouble();
            if (name.isEmpty() || name.size() > 256 || names.contains(name) || !rect(geometry, ignored)
                || !scaleValue.isDouble() || !std::isfinite(scale) || scale < 0.25 || scale > 16.0) {
                error = translated("KDE lieferte ungültige Monitorgeometrien oder Skalierungen.");
                break;
            }
            names.insert(name);
            // Each record is built anew from the three checked fields, so anything else in the
            // reply has no influence on the fingerprint. The rectangle goes in as received; the
            // parsed copy served for the check alone.
            records.append(QJsonObject{
                {QStringLiteral("name"), name},
                {QStringLiteral("rect"), geometry},
                {QStringLiteral("scale"), scale},
            });
        }
    }

    LayoutResult result;
    if (!error.isEmpty()) {
        qCWarning(kwinLog) << "KWin's screen layout refused:" << error;
        result.error = error;
        return result;
    }
    // Names are unique, so this order is total and the fingerprint does not
    // depend on the order KWin lists its outputs in.
    std::sort(records.begin(), records.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QLatin1String("name")).toString() < b.value(QLatin1String("name")).toString();
    });
    for (const QJsonObject& record : std::as_const(records))
        result.outputs.append(record);
    // QJsonObject keeps its keys sorted, which is the "name", "rect", "scale"
    // order the fingerprint is defined over.
    const QByteArray json = QJsonDocument(result.outputs).toJson(QJsonDocument::Compact);
    // A single output gives text such as [{"name":"DP-1","rect":[0,0,1920,1080],"scale":1}], whose
    // SHA-256 is written as 64 hexadecimal digits. A new name, position, size or scale changes it.
    // A change to the fields or their form would do so too, and fingerprints kept from before
    // would no longer match.
    result.fingerprint = QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
    return result;
}

// Returns the error text, so an empty string means success. An error from an earlier step passes
// through unchanged; a reply without the "activated" key counts as a failure.
QString readActivation(const QJsonObject& object, const QString& error)
{
    if (!error.isEmpty())
        return error;
    if (object.value(QLatin1String("activated")).toBool(false))
        return {};
    return translated("Kein sichtbares Glimmora-Fenster konnte aktiviert werden.");
}

// An empty result means pinned, as with readActivation. The title in the reply must equal the one
// asked for, so a confirmation for another window does not pass for this one.
QString readPin(const QJsonObject& object, const QString& title, const QString& error)
{
    if (!error.isEmpty())
        return error;
    if (object.value(QLatin1String("pinned")).toBool(false)
        && object.value(QLatin1String("title")).toString() == title)
        return {};
    return translated("Das Vergleichsfenster konnte nicht sicher angeheftet werden.");
}

// Gives a plain yes or no and drops the error text. False covers a failed script, no match or
// several for the rectangle, and a KWin whose windows have no excludeFromCapture property; the
// caller cannot tell these apart.
bool readExclusion(const QJsonObject& object, const QString& error)
{
    return error.isEmpty() && object.value(QLatin1String("excluded")).toBool(false);
}

} // namespace glimmora::kwinscript
