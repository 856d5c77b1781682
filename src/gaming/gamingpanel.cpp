/*
 * Builds the form for one replay profile, gaming or blackbox, and starts and stops its session
 * through the controller or, where one was given, a ReplaySession. Gaming choices go to QSettings
 * as they are made, minutes and shortcut at the start; blackbox choices go into the draft in
 * preferences, announced by preferencesChanged. Controller signals and user choices lead to
 * updateControls(), which derives what the widgets show from the current capabilities. The
 * MediaControl members hold what the user wants, which can differ from what a checkbox shows. A
 * new sound is stored only after ffprobe has examined it in the background.
 */
#include "gaming/gamingpanel.h"

#include "app/runtimetools.h"
#include "app/settings.h"
#include "app/settingsform.h"
#include "app/settingskeys.h"
#include "gaming/gamingaudiofeedback.h"
#include "gaming/gamingcontroller.h"
#include "gaming/replaysession.h"
#include "app/childprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmora {

namespace {

using namespace Qt::Literals::StringLiterals;

// Not const: tests on a loaded machine give the probe longer.
int probeWaitMs = 2000;
// The hint in the constructor and the text in refuseSound() name the same five seconds and must
// change with it.
constexpr double maxSoundSeconds = 5.0;
// Status and error lines show helper messages, which may be long: the line
// keeps this many characters and the tooltip holds the whole text.
constexpr qsizetype maxShownCharacters = 300;

const keys::ReplayKeys& profileKeys(bool blackbox)
{
    return blackbox ? keys::blackbox : keys::gaming;
}

// A draft value in the type of its default, so that a value read back from
// the settings file as text compares equal to the same value from a field.
QVariant typedLike(const QVariant& value, const QVariant& fallback)
{
    switch (fallback.typeId()) {
    // The text "60" becomes the number 60, while "abc" fails to convert and gives the default.
    case QMetaType::Int: {
        bool number = false;
        const int converted = value.toInt(&number);
        return number ? converted : fallback.toInt();
    }
    case QMetaType::Bool:
        return settingsBool(value, fallback.toBool());
    default:
        return value.toString();
    }
}

QVariant storedValue(const QString& key, const QVariant& fallback)
{
    return QSettings().value(key, fallback);
}

bool storedContains(const QString& key)
{
    // Tells a saved value from a mere default, which storedValue() cannot.
    return QSettings().contains(key);
}

int clampedMinutes(const QVariant& value, const IntKey& key)
{
    return settingsInt(value, key.fallback, key.minimum, key.maximum, OutOfRange::Clamp);
}

void selectData(QComboBox* box, int value, int fallback)
{
    // A stored value without an entry selects the fallback's entry. If that has none either, the
    // index is -1 and the box shows no selection.
    int index = box->findData(value);
    if (index < 0)
        index = box->findData(fallback);
    box->setCurrentIndex(index);
}

// Outside text on a line of the form: never rich text, and bounded.
void showOutsideText(QLabel* label, const QString& text)
{
    // 300 characters are shown whole; 301 are cut to 300 plus an ellipsis.
    if (text.size() > maxShownCharacters) {
        label->setText(text.left(maxShownCharacters) + QChar(0x2026));
        // Tooltips turn text that looks like markup into rich text, so the message is escaped and
        // then wrapped in markup of its own; pre-wrap keeps its line breaks. The labels themselves
        // are set to plain text where they are created.
        label->setToolTip(u"<p style='white-space:pre-wrap'>"_s + text.toHtmlEscaped() + u"</p>"_s);
    } else {
        label->setText(text);
        label->setToolTip(QString());
    }
}

} // namespace

void setSoundProbeWait(int ms)
{
    // Shared by all panels and read when a probe starts, so a check already running keeps its
    // former limit.
    probeWaitMs = ms;
}

namespace {

// Whether ffprobe's answer describes one audio stream (cover pictures
// aside) of more than 0 and at most five seconds.
bool probeAnswerAcceptsSound(const QByteArray& output)
{
    // Output that is not JSON gives an empty object, hence no streams and no audio, and is
    // refused.
    const QJsonObject answer = QJsonDocument::fromJson(output).object();
    int audio = 0;
    for (const QJsonValue& value : answer.value("streams"_L1).toArray()) {
        const QJsonObject stream = value.toObject();
        // A song with a cover passes: one audio stream and one video stream marked attached_pic.
        // Two audio streams or a real video stream are refused.
        if (stream.value("codec_type"_L1).toString() == "audio"_L1)
            ++audio;
        else if (stream.value("disposition"_L1).toObject().value("attached_pic"_L1).toInt() == 0)
            return false;
    }
    bool number = false;
    // ffprobe writes the duration as text, such as "1.500000". A missing one is an empty text,
    // which does not convert and so is refused; 5.0 passes and 5.1 does not.
    const double seconds = answer.value("format"_L1).toObject().value("duration"_L1).toString().toDouble(&number);
    return audio == 1 && number && seconds > 0 && seconds <= maxSoundSeconds;
}

} // namespace

// m_prefix is both the start of the widget names and the settings group, so changing it would lose
// stored choices. Each widget gets its stored value before its preference handler is connected, so
// building the form writes nothing back.
GamingPanel::GamingPanel(GamingController& controller, QWidget* parent, ReplaySession* session, bool blackbox)
    : QDialog(parent, Qt::Dialog)
    , m_controller(controller)
    , m_session(session)
    , m_blackbox(blackbox)
    , m_prefix(blackbox ? u"blackbox"_s : u"gaming"_s)
{
    const keys::ReplayKeys& keys = profileKeys(blackbox);
    // A dialog unless told otherwise: the blackbox form is a plain widget.
    if (blackbox)
        setWindowFlags(Qt::Widget);
    setObjectName(m_prefix + u"Panel"_s);
    setWindowTitle(blackbox ? tr("Blackbox") : tr("Gaming-Modus"));
    setModal(false);
    if (!blackbox)
        setMinimumWidth(400);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        blackbox ? tr("Das Tastenkürzel speichert die letzten Minuten des aktiven Fensters im Archiv. Beim "
                      "Fensterwechsel folgt die Blackbox dem neuen Fenster.")
                 : tr("Drücke im Vollbildspiel dein Tastenkürzel, um die letzten Minuten als eigenen Clip im Archiv "
                      "zu speichern. Die Aufnahme läuft dabei weiter."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_minutesBox = new QSpinBox(this);
    m_minutesBox->setObjectName(m_prefix + u"Minutes"_s);
    m_minutesBox->setRange(keys.minutes.minimum, keys.minutes.maximum);
    const auto showSuffix = [this](int minutes) {
        m_minutesBox->setSuffix(minutes == 1 ? tr(" Minute") : tr(" Minuten"));
    };
    connect(m_minutesBox, &QSpinBox::valueChanged, this, showSuffix);
    m_minutesBox->setValue(clampedMinutes(storedValue(preferenceKey(u"minutes"_s), keys.minutes.fallback), keys.minutes));
    // setValue() sends no signal when the box already holds the value, for example the range's
    // minimum, so the suffix is set once by hand.
    showSuffix(m_minutesBox->value());
    form->addRow(tr("Rückblick"), m_minutesBox);

    m_shortcutEdit = new QKeySequenceEdit(this);
    m_shortcutEdit->setObjectName(m_prefix + u"Shortcut"_s);
    // One key combination: a second one typed within the editor's pause is dropped.
    connect(m_shortcutEdit, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
        // Setting the shortened sequence signals again, this time with one key, so the repeat ends
        // there.
        if (sequence.count() > 1)
            m_shortcutEdit->setKeySequence(QKeySequence(sequence[0]));
    });
    // Portable text does not depend on the language or platform, and startProfile() hands the
    // controller the same form.
    m_shortcutEdit->setKeySequence(QKeySequence::fromString(
        settingsText(storedValue(preferenceKey(u"shortcut"_s), QString(keys.shortcut.fallback)),
                     QString(keys.shortcut.fallback)),
        QKeySequence::PortableText));
    form->addRow(tr("Clip speichern"), m_shortcutEdit);

    m_fpsBox = new QComboBox(this);
    m_fpsBox->setObjectName(m_prefix + u"FrameRate"_s);
    for (const int fps : keys::replayFrameRates)
        m_fpsBox->addItem(tr("%1 FPS").arg(fps), fps);
    selectData(m_fpsBox, settingsIntChoice(storedValue(preferenceKey(u"fps"_s), keys.fps.fallback), keys.fps.fallback,
                                           keys.fps.choices),
               keys.fps.fallback);
    connect(m_fpsBox, &QComboBox::currentIndexChanged, this,
            [this] { setPreference(u"fps"_s, m_fpsBox->currentData().toInt()); });
    form->addRow(tr("Aufnahme-Bildrate"), m_fpsBox);

    m_resolutionBox = new QComboBox(this);
    m_resolutionBox->setObjectName(m_prefix + u"Resolution"_s);
    m_resolutionBox->addItem(tr("Originalauflösung"), 0);
    m_resolutionBox->addItem(tr("Bis zu 1080p"), 1080);
    m_resolutionBox->addItem(tr("Bis zu 720p"), 720);
    selectData(m_resolutionBox,
               settingsIntChoice(storedValue(preferenceKey(u"maxVideoHeight"_s), keys.maxVideoHeight.fallback),
                                 keys.maxVideoHeight.fallback, keys.maxVideoHeight.choices),
               keys.maxVideoHeight.fallback);
    connect(m_resolutionBox, &QComboBox::currentIndexChanged, this,
            [this] { setPreference(u"maxVideoHeight"_s, m_resolutionBox->currentData().toInt()); });
    form->addRow(tr("Aufnahmeauflösung"), m_resolutionBox);

    addMediaControl(form, m_systemAudioControl, u"systemAudio"_s, u"SystemAudio"_s, tr("Systemton"),
                    tr("Ton des gewählten Ausgabegeräts aufnehmen."), keys.systemAudio.fallback, true);
    addMediaControl(form, m_microphoneControl, u"microphone"_s, u"Microphone"_s, tr("Mikrofon"),
                    tr("Ton des gewählten Mikrofons aufnehmen."), keys.microphone.fallback, true);
    addMediaControl(form, m_webcamControl, u"webcam"_s, u"Webcam"_s, tr("Webcam"),
                    tr("Webcam getrennt aufnehmen und später im Editor bearbeiten."), keys.webcam.fallback, true);
    addMediaControl(form, m_cursorControl, u"cursor"_s, u"Cursor"_s, tr("Mauszeiger"),
                    tr("Mauszeiger sichtbar ins Video aufnehmen."), keys.cursor.fallback, false);
    addSound(form, u"soundStarted"_s, tr("Ton bei Speicherbeginn"), m_soundStartedButton);
    addSound(form, u"soundCompleted"_s, tr("Ton bei Speicherabschluss"), m_soundCompletedButton);
    auto* soundHint = new QLabel(tr("MP3 oder WAV, empfohlen 0,5 bis 2 Sekunden. Höchstens 5 Sekunden und 2 MiB je "
                                    "Datei."),
                                 this);
    soundHint->setWordWrap(true);
    form->addRow(soundHint);
    // A refused sound is reported here, beside the button that chose it.
    m_soundErrorLabel = new QLabel(this);
    m_soundErrorLabel->setObjectName(m_prefix + u"SoundError"_s);
    m_soundErrorLabel->setTextFormat(Qt::PlainText);
    m_soundErrorLabel->setWordWrap(true);
    m_soundErrorLabel->hide();
    form->addRow(m_soundErrorLabel);
    alignSettingsForm(form);

    const auto outsideLine = [this](const QString& name) {
        auto* label = new QLabel(this);
        label->setObjectName(m_prefix + name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    m_mediaHintLabel = outsideLine(u"MediaHint"_s);
    m_mediaHintLabel->hide();
    layout->addWidget(m_mediaHintLabel);
    m_statusLabel = outsideLine(u"Status"_s);
    if (!blackbox)
        showStatus(controller.detail());
    layout->addWidget(m_statusLabel);
    m_errorLabel = outsideLine(u"Error"_s);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    m_startButton = new QPushButton(tr("Start"), this);
    m_startButton->setObjectName(m_prefix + u"Start"_s);
    m_stopButton = new QPushButton(tr("Stopp"), this);
    m_stopButton->setObjectName(m_prefix + u"Stop"_s);
    m_retryButton = new QPushButton(tr("Archivierung wiederholen"), this);
    m_retryButton->setObjectName(m_prefix + u"RetryArchive"_s);
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_retryButton);
    layout->addLayout(buttons);
    auto* closeButton = new QPushButton(tr("Schließen"), this);
    closeButton->setVisible(!blackbox);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
    // Only hides the dialog; a running session goes on.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);

    connect(&controller, &GamingController::errorOccurred, this, &GamingPanel::showError);

    // Only the blackbox draft follows these two fields live; the gaming form stores them in
    // startProfile().
    if (blackbox) {
        connect(m_minutesBox, &QSpinBox::valueChanged, this, [this](int minutes) { setPreference(u"minutes"_s, minutes); });
        connect(m_shortcutEdit, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
            setPreference(u"shortcut"_s, sequence.toString(QKeySequence::PortableText));
        });
        // Starting from the defaults gives loadPreferences() every key, with the stored value
        // where there is one.
        QMap<QString, QVariant> stored = blackboxDefaults();
        const QSettings settings;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            it.value() = settings.value(it.key(), it.value());
        loadPreferences(stored);
    }

    connect(m_startButton, &QPushButton::clicked, this, &GamingPanel::startProfile);
    connect(m_stopButton, &QPushButton::clicked, this, &GamingPanel::stopProfile);
    connect(m_retryButton, &QPushButton::clicked, &controller, &GamingController::retryArchive);
    // The controller serves both profiles, so the blackbox form shows its messages only during a
    // blackbox session. The controls are updated in either case, since changed capabilities are
    // announced as a status too.
    connect(&controller, &GamingController::statusChanged, this, [this](const QString& text) {
        if (!this->m_blackbox || (this->m_controller.active() && this->m_controller.blackbox))
            showStatus(text);
        updateControls();
    });
    connect(&controller, &GamingController::activeChanged, this, &GamingPanel::updateControls);
    connect(&controller, &GamingController::gameActiveChanged, this, [this](bool active) {
        if (active && !this->m_blackbox && !this->m_controller.blackbox)
            hide();
    });
    updateControls();
}

GamingPanel::~GamingPanel() = default;

QMap<QString, QVariant> GamingPanel::blackboxDefaults()
{
    const keys::ReplayKeys& k = keys::blackbox;
    // The type of each value decides how typedLike() converts a stored one, so numbers, flags and
    // texts must keep their types here.
    QMap<QString, QVariant> values;
    values.insert(QString(k.minutes.name), k.minutes.fallback);
    values.insert(QString(k.shortcut.name), QString(k.shortcut.fallback));
    values.insert(QString(k.fps.name), k.fps.fallback);
    values.insert(QString(k.maxVideoHeight.name), k.maxVideoHeight.fallback);
    for (const BoolKey& flag : {k.systemAudio, k.microphone, k.webcam, k.cursor})
        values.insert(QString(flag.name), flag.fallback);
    for (const TextKey& text : {k.systemAudioDevice, k.microphoneDevice, k.webcamDevice, k.soundStarted,
                                      k.soundCompleted})
        values.insert(QString(text.name), QString(text.fallback));
    return values;
}

GamingRecordingOptions GamingPanel::savedBlackboxMedia(const VideoRecordingCapabilities& capabilities)
{
    const keys::ReplayKeys& k = keys::blackbox;
    // Reads what was saved, not a form's draft, so unsaved edits have no effect here.
    const QSettings settings;
    GamingRecordingOptions options;
    options.blackbox = true;
    options.fps = settingsIntChoice(settings.value(k.fps.name, k.fps.fallback), k.fps.fallback, k.fps.choices);
    // Any height but the two others is the profile's own 720.
    const int height = settings.value(k.maxVideoHeight.name, k.maxVideoHeight.fallback).toInt();
    options.maxVideoHeight = height == 0 || height == 1080 ? height : 720;

    // A source that is on only by default is dropped when no device can serve it. One the user has
    // saved as on is kept, so that the controller's check can report it instead of the recording
    // silently going without.
    const auto wanted = [&settings](const BoolKey& key, bool available) {
        return settingsBool(settings.value(key.name, key.fallback), key.fallback)
            && (available || settings.contains(key.name));
    };
    const auto deviceUsable = [](bool flag, bool systemDefault, const QList<VideoDevice>& devices) {
        return flag && (systemDefault || !devices.isEmpty());
    };
    options.systemAudio = wanted(k.systemAudio, deviceUsable(capabilities.systemAudio, capabilities.defaultSystemAudio,
                                                             capabilities.systemAudioDevices));
    options.microphone = wanted(k.microphone, deviceUsable(capabilities.microphone, capabilities.defaultMicrophone,
                                                           capabilities.microphones));
    options.webcam = wanted(k.webcam, deviceUsable(capabilities.webcam, capabilities.defaultWebcam,
                                                   capabilities.webcams));
    options.cursor = wanted(k.cursor, capabilities.cursor);
    options.systemAudioDevice = settingsText(settings.value(k.systemAudioDevice.name), QString());
    options.microphoneDevice = settingsText(settings.value(k.microphoneDevice.name), QString());
    options.webcamDevice = settingsText(settings.value(k.webcamDevice.name), QString());
    return options;
}

void GamingPanel::startSavedBlackbox(ReplaySession& session)
{
    const keys::ReplayKeys& k = keys::blackbox;
    const QSettings settings;
    const int minutes = clampedMinutes(settings.value(k.minutes.name, k.minutes.fallback), k.minutes);
    const QString shortcut = settingsText(settings.value(k.shortcut.name, QString(k.shortcut.fallback)),
                                          QString(k.shortcut.fallback));
    session.start(minutes, shortcut, savedBlackboxMedia(session.controller.capabilities()));
}

QString GamingPanel::preferenceKey(const QString& name) const
{
    return m_prefix + u'/' + name;
}

void GamingPanel::setPreference(const QString& name, const QVariant& value)
{
    // While loadPreferences() fills the widgets, their signals end here, so loading is not taken
    // for an edit.
    if (m_loading)
        return;
    const QString key = preferenceKey(name);
    if (!m_blackbox) {
        QSettings().setValue(key, value);
        return;
    }
    // Compares with the draft, so setting the same value twice signals once. This relies on value
    // having the same type as the draft's, which typedLike() sets.
    if (preferences.value(key) == value)
        return;
    preferences.insert(key, value);
    Q_EMIT preferencesChanged();
}

void GamingPanel::loadPreferences(const QMap<QString, QVariant>& values)
{
    // Blocks setPreference(), toggled() and deviceChosen() until it is reset below; leaving the
    // method in between would discard later edits by the user.
    m_loading = true;
    const QMap<QString, QVariant> defaults = blackboxDefaults();
    // Goes through the defaults, not the given values: a missing key gets its default and an
    // unknown one is ignored.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        preferences.insert(it.key(), typedLike(values.value(it.key(), it.value()), it.value()));
    // Finds an entry only if the full names in keys::blackbox equal the prefix, a slash and the
    // short name, such as blackbox/minutes.
    const auto draft = [this](const QString& name) { return preferences.value(preferenceKey(name)); };
    const keys::ReplayKeys& k = profileKeys(m_blackbox);

    m_minutesBox->setValue(settingsInt(draft(u"minutes"_s), k.minutes.fallback, k.minutes.minimum, k.minutes.maximum,
                                       OutOfRange::Clamp));
    m_shortcutEdit->setKeySequence(QKeySequence::fromString(draft(u"shortcut"_s).toString(), QKeySequence::PortableText));
    selectData(m_fpsBox, draft(u"fps"_s).toInt(), k.fps.fallback);
    selectData(m_resolutionBox, draft(u"maxVideoHeight"_s).toInt(), k.maxVideoHeight.fallback);
    const QSettings settings;
    for (MediaControl* control : {&m_systemAudioControl, &m_microphoneControl, &m_webcamControl, &m_cursorControl}) {
        control->enabled = settingsBool(draft(control->key), false);
        // Asks the settings and not the draft: only a saved choice counts as explicit here.
        control->explicitChoice = settings.contains(preferenceKey(control->key));
        control->device = control->deviceBox ? draft(control->key + u"Device"_s).toString() : QString();
    }
    showSoundName(m_soundStartedButton, draft(u"soundStarted"_s).toString());
    showSoundName(m_soundCompletedButton, draft(u"soundCompleted"_s).toString());
    m_loading = false;
    updateControls();
}

bool GamingPanel::running() const
{
    // Both tests are needed: the controller may be active with the other profile, and its blackbox
    // flag keeps the last session's value after the end.
    return m_controller.active() && m_controller.blackbox == m_blackbox;
}

void GamingPanel::updateControls()
{
    const bool isRunning = running();
    if (m_blackbox) {
        if (isRunning) {
            // Until recording begins, the controller's own progress message stays in place.
            if (m_controller.gameActive)
                showStatus(tr("Blackbox aktiv"));
        } else {
            showStatus(m_controller.active() ? tr("Gaming-Modus aktiv") : tr("Blackbox aus"));
        }
    }

    const VideoRecordingCapabilities caps = m_controller.capabilities();
    updateMediaControl(m_systemAudioControl, caps.systemAudio, caps.defaultSystemAudio, caps.systemAudioDevices);
    updateMediaControl(m_microphoneControl, caps.microphone, caps.defaultMicrophone, caps.microphones);
    updateMediaControl(m_webcamControl, caps.webcam, caps.defaultWebcam, caps.webcams);
    updateMediaControl(m_cursorControl, caps.cursor, false, {});

    // mediaOptions() reads the checkboxes, so the four controls must be updated first.
    const QString mediaError = m_controller.mediaOptionsError(mediaOptions());
    showOutsideText(m_mediaHintLabel, mediaError);
    m_mediaHintLabel->setVisible(!mediaError.isEmpty());

    m_startButton->setEnabled(!isRunning && (!m_blackbox || !m_controller.active()) && m_controller.available()
                              && mediaError.isEmpty());
    m_stopButton->setEnabled(isRunning);
    for (QWidget* field : std::initializer_list<QWidget*>{m_minutesBox, m_fpsBox, m_resolutionBox, m_shortcutEdit})
        field->setEnabled(!isRunning);

    bool waiting = false;
    for (const GamingController::Clip& clip : std::as_const(m_controller.clips)) {
        // A clip's file is deleted once its archived copy is verified, so a file that is still
        // there with no step running is one whose archiving did not go through.
        if (!clip.saving && !clip.archiving && !clip.verifying && QFileInfo(clip.path).isFile()) {
            waiting = true;
            break;
        }
    }
    m_retryButton->setVisible(waiting);
}

void GamingPanel::updateMediaControl(MediaControl& control, bool available, bool systemDefault,
                                     const QList<VideoDevice>& devices)
{
    // control.enabled is the wish and shown is what the checkbox displays. Take a webcam that is
    // on by default but absent: it is not ticked. Once plugged in it is ticked and marked as an
    // explicit choice, so pulling it out later leaves the tick there for the user to remove.
    const bool usable = available && (!control.deviceBox || systemDefault || !devices.isEmpty());
    bool shown = false;
    if (usable) {
        shown = control.enabled;
        if (control.enabled)
            control.explicitChoice = true;
    } else {
        shown = control.enabled && control.explicitChoice;
    }
    const bool isRunning = running();
    {
        // Without the blocker setChecked(false) would reach toggled(), which would overwrite and
        // store the wish merely because a device is missing.
        const QSignalBlocker blocker(control.checkBox);
        control.checkBox->setChecked(shown);
    }
    // An unusable source can still be unticked while it is shown, but not ticked again.
    control.checkBox->setEnabled(!isRunning && (shown || usable));
    // The original help comes from a property, because the tooltip itself is replaced while the
    // source is unavailable.
    control.checkBox->setToolTip(usable ? control.checkBox->property("featureHelp").toString()
                                        : tr("Nicht verfügbar. Eine ausgewählte Quelle kann abgewählt werden."));
    if (!control.deviceBox)
        return;

    QComboBox* box = control.deviceBox;
    // Clearing and refilling changes the index several times; unblocked, deviceChosen() would
    // replace control.device with whatever entry came first.
    const QSignalBlocker blocker(box);
    box->clear();
    if (usable && systemDefault)
        box->addItem(tr("Systemstandard"), QString());
    for (const VideoDevice& device : devices) {
        // An empty id already means the system default entry, so a device without one would be
        // taken for it.
        if (!device.id.isEmpty())
            box->addItem(device.label, device.id);
    }
    int index = box->findData(control.device);
    if (index < 0) {
        const QString text = !control.device.isEmpty() ? tr("Gewähltes Gerät nicht verfügbar")
            : usable                                   ? tr("Systemstandard nicht verfügbar")
                                                       : tr("Kein Gerät verfügbar");
        // The placeholder carries the stored id, so the choice survives and is matched again when
        // the device returns. It is disabled, so it cannot be picked once another entry is
        // selected.
        box->addItem(text, control.device);
        index = box->count() - 1;
        if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
            model->item(index)->setEnabled(false);
    }
    box->setCurrentIndex(index);
    box->setEnabled(usable && !isRunning);
    box->setToolTip(control.checkBox->toolTip());
}

void GamingPanel::addMediaControl(QFormLayout* form, MediaControl& control, const QString& key,
                                  const QString& objectSuffix, const QString& label, const QString& help,
                                  bool defaultEnabled, bool hasDevice)
{
    control.key = key;
    const QString stored = preferenceKey(key);
    control.enabled = settingsBool(storedValue(stored, defaultEnabled), defaultEnabled);
    // A saved flag counts as the user's own choice, a default does not; updateMediaControl()
    // depends on the difference.
    control.explicitChoice = storedContains(stored);
    control.device = settingsText(storedValue(stored + u"Device"_s, QString()), QString());
    control.checkBox = new QCheckBox(label, this);
    control.checkBox->setObjectName(m_prefix + objectSuffix);
    control.checkBox->setToolTip(help);
    control.checkBox->setProperty("featureHelp", help);
    if (hasDevice) {
        control.deviceBox = new QComboBox(this);
        control.deviceBox->setObjectName(m_prefix + objectSuffix + u"Device"_s);
        control.deviceBox->setAccessibleName(label + u" – "_s + tr("Gerät"));
        // The width follows this minimum and not the longest device name, which would widen the
        // whole form.
        control.deviceBox->setMinimumContentsLength(18);
        control.deviceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        form->addRow(control.checkBox, control.deviceBox);
        // The handlers keep a reference to control, so it must outlive them, as a member of the
        // panel does.
        connect(control.deviceBox, &QComboBox::currentIndexChanged, this,
                [this, &control](int index) { deviceChosen(control, index); });
    } else {
        form->addRow(control.checkBox);
    }
    connect(control.checkBox, &QCheckBox::toggled, this, [this, &control](bool checked) { toggled(control, checked); });
}

void GamingPanel::toggled(MediaControl& control, bool checked)
{
    if (m_loading || running())
        return;
    control.enabled = checked;
    // A choice by hand is explicit even if never saved, so it stays ticked when the device
    // disappears.
    control.explicitChoice = true;
    setPreference(control.key, checked);
    updateControls();
}

void GamingPanel::deviceChosen(MediaControl& control, int index)
{
    if (m_loading || running() || index < 0)
        return;
    control.device = control.deviceBox->currentData().toString();
    setPreference(control.key + u"Device"_s, control.device);
    updateControls();
}

void GamingPanel::addSound(QFormLayout* form, const QString& key, const QString& label, QPushButton*& button)
{
    auto* row = new QHBoxLayout;
    button = new QPushButton(this);
    auto* reset = new QPushButton(tr("Zurücksetzen"), this);
    row->addWidget(button, 1);
    row->addWidget(reset);
    form->addRow(label, row);
    showSoundName(button, settingsText(storedValue(preferenceKey(key), QString()), QString()));
    QPushButton* chosen = button;
    connect(button, &QPushButton::clicked, this, [this, key, chosen] { chooseSound(key, chosen); });
    connect(reset, &QPushButton::clicked, this, [this, key, chosen] {
        // An empty path brings back the default announcement, which showSoundName() names on the
        // button.
        setPreference(key, QString());
        showSoundName(chosen, QString());
    });
}

void GamingPanel::showSoundName(QPushButton* button, const QString& path)
{
    button->setText(path.isEmpty() ? tr("Standardansage") : QFileInfo(path).fileName());
    button->setToolTip(path);
}

void GamingPanel::chooseSound(const QString& key, QPushButton* button)
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Speicherton auswählen"), QString(),
                                                      tr("Audiodateien (*.mp3 *.wav *.MP3 *.WAV)"));
    if (!path.isEmpty())
        acceptSound(key, button, path);
}

void GamingPanel::acceptSound(const QString& key, QPushButton* button, const QString& path)
{
    // A newer choice for the same cue replaces one still being checked.
    SoundCheck& check = m_soundChecks[key];
    if (check.process) {
        // Disconnected before it is killed, so the end of the old probe cannot be taken for an
        // answer about the new file.
        check.process->disconnect(this);
        check.process->kill();
        check.process->deleteLater();
        check.process = nullptr;
    }
    // Raised for refused files too, so a late answer about an earlier file never matches.
    const quint64 generation = ++check.generation;
    m_soundErrorLabel->hide();
    // The quick file check comes first. Without ffprobe a usable file is refused as well, because
    // its length cannot be verified.
    const QString ffprobe = replaySoundFileIsUsable(path) ? findRuntimeTool(u"ffprobe"_s) : QString();
    if (ffprobe.isEmpty()) {
        refuseSound();
        return;
    }
    // ffprobe may take seconds on a slow disk or a large file: it runs
    // beside the dialog, which stays usable meanwhile.
    auto* probe = new QProcess(this);
    endWithProgram(*probe);
    check.process = probe;
    // Separate channels keep error text out of the JSON, and the null device as standard input
    // means the probe cannot wait for typing.
    probe->setProcessChannelMode(QProcess::SeparateChannels);
    probe->setStandardInputFile(QProcess::nullDevice());
    auto* limit = new QTimer(probe);
    limit->setSingleShot(true);
    // Finish, failed start and timeout can each call this; the first one clears current.process,
    // so a later call returns at the test.
    const auto done = [this, key, button, path, probe, generation](bool accepted) {
        SoundCheck& current = m_soundChecks[key];
        if (current.generation != generation || current.process != probe)
            return;
        current.process = nullptr;
        probe->disconnect(this);
        probe->deleteLater();
        if (!accepted) {
            refuseSound();
            return;
        }
        // The path is stored only on acceptance, so the former sound stays in use until then and
        // after a refusal.
        setPreference(key, path);
        showSoundName(button, path);
        m_soundErrorLabel->hide();
    };
    connect(probe, &QProcess::finished, this, [probe, done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit && code == 0 && probeAnswerAcceptsSound(probe->readAllStandardOutput()));
    });
    connect(probe, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        // A probe that never started sends no finished signal; after a crash finished follows and
        // decides.
        if (error == QProcess::FailedToStart)
            done(false);
    });
    connect(limit, &QTimer::timeout, this, [probe, done] {
        probe->kill();
        done(false);
    });
    limit->start(probeWaitMs);
    // The whitelists restrict ffprobe to local files in WAV or MP3 format, so a playlist with an
    // .mp3 name is not followed to other sources. Only the fields read by
    // probeAnswerAcceptsSound() are requested, and -i keeps a path that begins with a dash from
    // being read as an option.
    probe->start(ffprobe, {u"-v"_s, u"error"_s, u"-protocol_whitelist"_s, u"file"_s, u"-format_whitelist"_s,
                           u"wav,mp3"_s, u"-show_entries"_s,
                           u"stream=codec_type:stream_disposition=attached_pic:format=duration"_s, u"-of"_s,
                           u"json"_s, u"-i"_s, path});
}

void GamingPanel::refuseSound()
{
    showOutsideText(m_soundErrorLabel,
                    tr("Bitte eine lesbare MP3- oder WAV-Datei mit höchstens 5 Sekunden und 2 MiB wählen."));
    m_soundErrorLabel->show();
    // Inside a scrolled settings page the message is brought into view.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(m_soundErrorLabel);
            break;
        }
    }
}

GamingRecordingOptions GamingPanel::mediaOptions() const
{
    GamingRecordingOptions options;
    options.fps = m_fpsBox->currentData().toInt();
    options.maxVideoHeight = m_resolutionBox->currentData().toInt();
    // Takes what the checkboxes show and not control.enabled, so a default source without a device
    // is not requested. Region, size and buffer length are filled in by the controller's start().
    options.systemAudio = m_systemAudioControl.checkBox->isChecked();
    options.microphone = m_microphoneControl.checkBox->isChecked();
    options.webcam = m_webcamControl.checkBox->isChecked();
    options.cursor = m_cursorControl.checkBox->isChecked();
    options.systemAudioDevice = m_systemAudioControl.device;
    options.microphoneDevice = m_microphoneControl.device;
    options.webcamDevice = m_webcamControl.device;
    options.blackbox = m_blackbox;
    return options;
}

void GamingPanel::startProfile()
{
    const QString shortcut = m_shortcutEdit->keySequence().toString(QKeySequence::PortableText);
    if (shortcut.isEmpty()) {
        showStatus(tr("Bitte eine Taste oder Tastenkombination wählen."));
        return;
    }
    // An optional hook that can call the start off; nothing has been stored up to here.
    if (beforeStart && !beforeStart())
        return;
    const int minutes = m_minutesBox->value();
    setPreference(u"minutes"_s, minutes);
    setPreference(u"shortcut"_s, shortcut);
    // Hidden before the start, because the test at the end takes a shown line as a sign that the
    // error was already reported.
    m_errorLabel->clear();
    m_errorLabel->hide();
    // The controller gives most refusals as a status line only, and the
    // blackbox page shows status lines only while a blackbox runs; the user
    // who pressed Start still learns why nothing started.
    GamingController& target = m_session ? m_session->controller : m_controller;
    QString refusal;
    // The slot writes to a local variable, so it must be disconnected before this method returns.
    // It catches messages sent during the call to start() and keeps the last one.
    const QMetaObject::Connection listening =
        connect(&target, &GamingController::statusChanged, this, [&refusal](const QString& text) { refusal = text; });
    if (m_session)
        m_session->start(minutes, shortcut, mediaOptions());
    else
        m_controller.start(minutes, shortcut, mediaOptions());
    disconnect(listening);
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // a parent is not shown.
    if (m_blackbox && !target.active() && !refusal.isEmpty() && m_errorLabel->isHidden())
        showError(refusal);
}

void GamingPanel::stopProfile()
{
    if (!m_session) {
        m_controller.stop();
        return;
    }
    // Cleared even when no blackbox is running right now, and before stop(), so it is settled
    // ahead of any signal that stop() sends.
    if (m_blackbox)
        m_session->resumeAfterStop = false;
    GamingController& running = m_session->controller;
    // Leaves the other profile's session alone.
    if (running.active() && running.blackbox == m_blackbox)
        running.stop();
}

void GamingPanel::showStatus(const QString& text)
{
    showOutsideText(m_statusLabel, text);
}

void GamingPanel::showError(const QString& text)
{
    showOutsideText(m_errorLabel, text);
    m_errorLabel->show();
}

void GamingPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Looks up the capabilities again each time the form is shown, unless a session or save is
    // active; the status it sends also updates the controls.
    m_controller.refresh();
    updateControls();
}

} // namespace glimmora

#include "moc_gamingpanel.cpp"
