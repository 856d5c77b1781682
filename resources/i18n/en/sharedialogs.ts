<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>glimmora::CloudShareDialog</name>
    <message>
        <source>In der Cloud teilen</source>
        <translation>Share in the cloud</translation>
    </message>
    <message>
        <source>Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen.</source>
        <translation>The browser could not be opened. Please try again.</translation>
    </message>
    <message>
        <source>Anmeldung abgebrochen.</source>
        <translation>Sign-in cancelled.</translation>
    </message>
    <message>
        <source>Teilen abgebrochen.</source>
        <translation>Sharing cancelled.</translation>
    </message>
    <message>
        <source>Dein Video wird mit Schnitten und Einblendungen als MP4 geteilt.</source>
        <translation>Your video is shared as an MP4 with its cuts and overlays.</translation>
    </message>
    <message>
        <source>Dein Bild wird mit allen sichtbaren Bearbeitungen als PNG geteilt.</source>
        <translation>Your image is shared as a PNG with all visible edits.</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>Dateiname</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Verbindung wird geprüft …</source>
        <translation>Checking the connection …</translation>
    </message>
    <message>
        <source>pCloud verbinden …</source>
        <translation>Connect pCloud …</translation>
    </message>
    <message>
        <source>Verbindung entfernen</source>
        <translation>Remove connection</translation>
    </message>
    <message>
        <source>Entfernt die gespeicherte Anmeldung auf diesem Gerät. Dateien und Freigabelinks bleiben erhalten.</source>
        <translation>Removes the stored sign-in on this device. Files and share links are kept.</translation>
    </message>
    <message>
        <source>Noch keine Cloud? pCloud ansehen</source>
        <translation>No cloud yet? Have a look at pCloud</translation>
    </message>
    <message>
        <source>Speicherort: Glimmora. Jeder mit dem Freigabelink kann die Datei ansehen und herunterladen.</source>
        <translation>Location: Glimmora. Anyone with the share link can view and download the file.</translation>
    </message>
    <message>
        <source>Nach dem Hochladen erscheint hier dein Freigabelink.</source>
        <translation>Your share link appears here after the upload.</translation>
    </message>
    <message>
        <source>Link kopieren</source>
        <translation>Copy link</translation>
    </message>
    <message>
        <source>Im Browser öffnen</source>
        <translation>Open in browser</translation>
    </message>
    <message>
        <source>Link per E-Mail …</source>
        <translation>Send link by e-mail …</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Hochladen und Link kopieren</source>
        <translation>Upload and copy link</translation>
    </message>
    <message>
        <source>Erneut hochladen und Link ersetzen</source>
        <translation>Upload again and replace link</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Noch nicht verbunden</source>
        <translation>Not connected yet</translation>
    </message>
    <message>
        <source>Die pCloud-Anmeldung wartet noch auf die Freischaltung für Glimmora.</source>
        <translation>The pCloud sign-in is still waiting to be enabled for Glimmora.</translation>
    </message>
    <message>
        <source>Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar.</source>
        <translation>The secure credential store is not available on this system.</translation>
    </message>
    <message>
        <source>Mit pCloud verbunden</source>
        <translation>Connected to pCloud</translation>
    </message>
    <message>
        <source>Bitte die Anmeldung im Browser abschließen.</source>
        <translation>Please finish signing in in the browser.</translation>
    </message>
    <message>
        <source>Der sichere Anmeldespeicher ist nicht verfügbar.</source>
        <translation>The secure credential store is not available.</translation>
    </message>
    <message>
        <source>Anmeldung wird sicher gespeichert …</source>
        <translation>Storing the sign-in securely …</translation>
    </message>
    <message>
        <source>Verbunden. Du kannst die Datei jetzt hochladen.</source>
        <translation>Connected. You can upload the file now.</translation>
    </message>
    <message>
        <source>Die Anmeldung auf diesem Gerät wurde entfernt.</source>
        <translation>The sign-in on this device has been removed.</translation>
    </message>
    <message>
        <source>Vorhandener Freigabelink wird gesucht …</source>
        <translation>Looking for an existing share link …</translation>
    </message>
    <message>
        <source>Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.</source>
        <translation>Please enter a file name without a path ending in %1.</translation>
    </message>
    <message>
        <source>Die Datei zum Teilen konnte nicht vorbereitet werden.</source>
        <translation>The file to share could not be prepared.</translation>
    </message>
    <message>
        <source>Die fertige Aufnahme wird vorbereitet …</source>
        <translation>Preparing the finished capture …</translation>
    </message>
    <message>
        <source>Die unveränderte Videodatei wird geprüft …</source>
        <translation>Checking that the video file is unchanged …</translation>
    </message>
    <message>
        <source>Die Videodatei wurde während der Vorbereitung geändert. Bitte den Teilen-Dialog erneut öffnen.</source>
        <translation>The video file changed while it was being prepared. Please open the share dialog again.</translation>
    </message>
    <message>
        <source>Die pCloud-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. Bitte erneut verbinden.</source>
        <translation>The pCloud sign-in is no longer stored on this device. Please connect again.</translation>
    </message>
    <message>
        <source>Es läuft bereits ein Upload. Bitte später erneut versuchen.</source>
        <translation>An upload is already running. Please try again later.</translation>
    </message>
    <message>
        <source>Der Freigabelink konnte nicht erstellt werden. Bitte erneut teilen.</source>
        <translation>The share link could not be created. Please share again.</translation>
    </message>
    <message>
        <source>Freigabelink kopiert. Er konnte auf diesem Gerät nicht für die spätere Wiederverwendung gespeichert werden.</source>
        <translation>Share link copied. It could not be stored on this device for later reuse.</translation>
    </message>
    <message>
        <source>Die URL wurde in die Zwischenablage kopiert</source>
        <translation>The URL has been copied to the clipboard</translation>
    </message>
    <message>
        <source>Vorhandener Freigabelink kopiert – kein neuer Upload. Falls du die Datei oder Freigabe in pCloud gelöscht hast, kannst du sie ausdrücklich erneut hochladen.</source>
        <translation>Existing share link copied – no new upload. If you deleted the file or the share in pCloud, you can upload it again explicitly.</translation>
    </message>
    <message>
        <source>Freigabelink erstellt und in die Zwischenablage kopiert.</source>
        <translation>Share link created and copied to the clipboard.</translation>
    </message>
    <message>
        <source>Glimmora: %1</source>
        <translation>Glimmora: %1</translation>
    </message>
    <message>
        <source>E-Mail-Entwurf geöffnet. Empfänger und Nachricht kannst du im E-Mail-Programm ergänzen.</source>
        <translation>E-mail draft opened. Add recipients and a message in your e-mail program.</translation>
    </message>
    <message>
        <source>Das E-Mail-Programm konnte nicht geöffnet werden. Kopiere den Link in deine E-Mail oder dein Webmail.</source>
        <translation>The e-mail program could not be opened. Copy the link into your e-mail or webmail.</translation>
    </message>
    <message>
        <source>Der Freigabelink wird in die Zwischenablage kopiert.</source>
        <translation>The share link is copied to the clipboard.</translation>
    </message>
</context>
<context>
    <name>glimmora::EmailShareDialog</name>
    <message>
        <source>Die Datei konnte nicht gespeichert werden.</source>
        <translation>The file could not be saved.</translation>
    </message>
    <message>
        <source>Vorbereitung abgebrochen.</source>
        <translation>Preparation cancelled.</translation>
    </message>
    <message>
        <source>Dateigröße: %1</source>
        <translation>File size: %1</translation>
    </message>
    <message>
        <source> – Für große Dateien empfehlen wir einen Cloud-Link. Das Anhanglimit hängt vom E-Mail-Anbieter ab.</source>
        <translation> – For large files we recommend a cloud link. The attachment limit depends on the e-mail provider.</translation>
    </message>
    <message>
        <source>Als E-Mail-Anhang teilen</source>
        <translation>Share as e-mail attachment</translation>
    </message>
    <message>
        <source>Dein fertiges Video wird mit allen Bearbeitungen als MP4 vorbereitet.</source>
        <translation>Your finished video is prepared as an MP4 with all edits.</translation>
    </message>
    <message>
        <source>Dein fertiges Bild wird mit allen sichtbaren Bearbeitungen als PNG vorbereitet.</source>
        <translation>Your finished image is prepared as a PNG with all visible edits.</translation>
    </message>
    <message>
        <source>Dateiname</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Empfänger und Nachricht ergänzt du im E-Mail-Programm. Gesendet wird erst dort. Prüfe vor dem Senden, ob der Anhang übernommen wurde.</source>
        <translation>You add recipients and a message in the e-mail program. Nothing is sent before that. Check that the attachment arrived before sending.</translation>
    </message>
    <message>
        <source>Für Webmail kannst du die Datei speichern und anschließend selbst anhängen.</source>
        <translation>For webmail you can save the file and attach it yourself.</translation>
    </message>
    <message>
        <source>Datei in die E-Mail ziehen</source>
        <translation>Drag file into the e-mail</translation>
    </message>
    <message>
        <source>Gedrückt halten und in den geöffneten Gmail- oder Webmail-Entwurf ziehen.</source>
        <translation>Hold and drag into the open Gmail or webmail draft.</translation>
    </message>
    <message>
        <source>Ordner öffnen</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>Datei speichern …</source>
        <translation>Save file …</translation>
    </message>
    <message>
        <source>E-Mail ohne Anhang öffnen</source>
        <translation>Open e-mail without attachment</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>E-Mail mit Anhang öffnen</source>
        <translation>Open e-mail with attachment</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Datei für Webmail vorbereiten</source>
        <translation>Prepare file for webmail</translation>
    </message>
    <message>
        <source>Webmail-Entwurf öffnen</source>
        <translation>Open webmail draft</translation>
    </message>
    <message>
        <source>Gmail und anderes Webmail übernehmen Anhänge nicht automatisch. Bereite die Datei vor und ziehe sie anschließend in den Entwurf oder wähle sie über die Büroklammer aus.</source>
        <translation>Gmail and other webmail do not take attachments automatically. Prepare the file, then drag it into the draft or choose it with the paper clip.</translation>
    </message>
    <message>
        <source>Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.</source>
        <translation>Please enter a file name without a path ending in %1.</translation>
    </message>
    <message>
        <source>Die Datei zum Teilen konnte nicht vorbereitet werden.</source>
        <translation>The file to share could not be prepared.</translation>
    </message>
    <message>
        <source>Die fertige Aufnahme wird vorbereitet …</source>
        <translation>Preparing the finished capture …</translation>
    </message>
    <message>
        <source>Datei zum Anhängen wird vorbereitet …</source>
        <translation>Preparing the file for attaching …</translation>
    </message>
    <message>
        <source>Aufnahme aus Glimmora</source>
        <translation>Capture from Glimmora</translation>
    </message>
    <message>
        <source>E-Mail-Entwurf angefordert. Ziehe die vorbereitete Datei in die Nachricht oder füge sie über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen.</source>
        <translation>E-mail draft requested. Drag the prepared file into the message or add it with the paper clip. The attachment is not added automatically.</translation>
    </message>
    <message>
        <source>Öffne dein Webmail und ziehe die vorbereitete Datei in den Entwurf oder füge sie über die Büroklammer hinzu.</source>
        <translation>Open your webmail and drag the prepared file into the draft or add it with the paper clip.</translation>
    </message>
    <message>
        <source>Datei vorbereitet. Öffne den Webmail-Entwurf und ziehe die Datei hinein oder füge sie über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen.</source>
        <translation>File prepared. Open the webmail draft and drag the file into it or add it with the paper clip. The attachment is not added automatically.</translation>
    </message>
    <message>
        <source>Anhänge können hier nicht direkt übergeben werden. Ziehe die vorbereitete Datei in den Entwurf oder speichere sie zum manuellen Anhängen.</source>
        <translation>Attachments cannot be handed over directly here. Drag the prepared file into the draft or save it to attach it yourself.</translation>
    </message>
    <message>
        <source>Es läuft bereits eine E-Mail-Übergabe. Bitte später erneut versuchen.</source>
        <translation>An e-mail hand-off is already running. Please try again later.</translation>
    </message>
    <message>
        <source>E-Mail-Entwurf angefordert. Bitte den Anhang im E-Mail-Programm prüfen. Die lokale Anhangkopie bleibt nach dem Schließen erhalten und wird frühestens nach sieben Tagen bei weiterer Nutzung bereinigt.</source>
        <translation>E-mail draft requested. Please check the attachment in the e-mail program. The local copy of the attachment is kept after closing and cleaned up no earlier than seven days later, during further use.</translation>
    </message>
    <message>
        <source>E-Mail-Übergabe abgebrochen.</source>
        <translation>E-mail hand-off cancelled.</translation>
    </message>
    <message>
        <source>Bitte die Datei speichern und im E-Mail-Programm oder Webmail selbst anhängen.</source>
        <translation>Please save the file and attach it yourself in the e-mail program or webmail.</translation>
    </message>
    <message>
        <source>Anhang speichern</source>
        <translation>Save attachment</translation>
    </message>
    <message>
        <source>MP4-Video (*.mp4)</source>
        <translation>MP4 video (*.mp4)</translation>
    </message>
    <message>
        <source>PNG-Bild (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>Datei gespeichert: %1
Bitte im E-Mail-Programm oder Webmail als Anhang hinzufügen.</source>
        <translation>File saved: %1
Please add it as an attachment in the e-mail program or webmail.</translation>
    </message>
</context>
<context>
    <name>glimmora::GmailShareDialog</name>
    <message>
        <source>Mit Gmail teilen</source>
        <translation>Share with Gmail</translation>
    </message>
    <message>
        <source>Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen.</source>
        <translation>The browser could not be opened. Please try again.</translation>
    </message>
    <message>
        <source>Gmail-Anmeldung abgebrochen.</source>
        <translation>Gmail sign-in cancelled.</translation>
    </message>
    <message>
        <source>Vorbereitung abgebrochen.</source>
        <translation>Preparation cancelled.</translation>
    </message>
    <message>
        <source>Dein fertig bearbeitetes Video wird als MP4 an einen neuen Gmail-Entwurf angehängt.</source>
        <translation>Your finished video is attached as an MP4 to a new Gmail draft.</translation>
    </message>
    <message>
        <source>Dein fertig bearbeitetes Bild wird als PNG an einen neuen Gmail-Entwurf angehängt.</source>
        <translation>Your finished image is attached as a PNG to a new Gmail draft.</translation>
    </message>
    <message>
        <source>Empfänger und Nachricht ergänzt du anschließend in Gmail. Glimmora erstellt nur einen Entwurf und sendet keine E-Mail.</source>
        <translation>You then add recipients and a message in Gmail. Glimmora only creates a draft and sends no e-mail.</translation>
    </message>
    <message>
        <source>Dateiname</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Verbindung wird geprüft …</source>
        <translation>Checking the connection …</translation>
    </message>
    <message>
        <source>Gmail verbinden …</source>
        <translation>Connect Gmail …</translation>
    </message>
    <message>
        <source>Verbindung entfernen</source>
        <translation>Remove connection</translation>
    </message>
    <message>
        <source>Entfernt nur die gespeicherte Gmail-Anmeldung auf diesem Gerät. Vorhandene Entwürfe bleiben erhalten.</source>
        <translation>Removes only the stored Gmail sign-in on this device. Existing drafts are kept.</translation>
    </message>
    <message>
        <source>Gmail-Entwürfe öffnen</source>
        <translation>Open Gmail drafts</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Entwurf mit Anhang erstellen</source>
        <translation>Create draft with attachment</translation>
    </message>
    <message>
        <source>Gmail erneut verbinden …</source>
        <translation>Connect Gmail again …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Noch nicht verbunden</source>
        <translation>Not connected yet</translation>
    </message>
    <message>
        <source>Mit Gmail verbunden: %1</source>
        <translation>Connected to Gmail: %1</translation>
    </message>
    <message>
        <source>Die Gmail-Anbindung ist vorbereitet. Die Google-App für Glimmora muss noch eingerichtet werden.</source>
        <translation>The Gmail connection is prepared. The Google app for Glimmora still has to be set up.</translation>
    </message>
    <message>
        <source>Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar.</source>
        <translation>The secure credential store is not available on this system.</translation>
    </message>
    <message>
        <source>Bitte Gmail für die aktuelle Glimmora-App erneut verbinden.</source>
        <translation>Please connect Gmail again for the current Glimmora app.</translation>
    </message>
    <message>
        <source>Bitte die Gmail-Anmeldung im Browser abschließen.</source>
        <translation>Please finish the Gmail sign-in in the browser.</translation>
    </message>
    <message>
        <source>Der sichere Anmeldespeicher ist nicht verfügbar.</source>
        <translation>The secure credential store is not available.</translation>
    </message>
    <message>
        <source>Anmeldung wird sicher gespeichert …</source>
        <translation>Storing the sign-in securely …</translation>
    </message>
    <message>
        <source>Verbunden. Du kannst jetzt ausdrücklich einen Entwurf mit Anhang erstellen.</source>
        <translation>Connected. You can now explicitly create a draft with an attachment.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung auf diesem Gerät wurde entfernt. Vorhandene Entwürfe bleiben erhalten.</source>
        <translation>The Gmail sign-in on this device has been removed. Existing drafts are kept.</translation>
    </message>
    <message>
        <source>Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.</source>
        <translation>Please enter a file name without a path ending in %1.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. Bitte erneut verbinden.</source>
        <translation>The Gmail sign-in is no longer stored on this device. Please connect again.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung wird erneuert …</source>
        <translation>Renewing the Gmail sign-in …</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung ist abgelaufen. Bitte erneut verbinden.</source>
        <translation>The Gmail sign-in has expired. Please connect again.</translation>
    </message>
    <message>
        <source>Die Datei zum Teilen konnte nicht vorbereitet werden.</source>
        <translation>The file to share could not be prepared.</translation>
    </message>
    <message>
        <source>Die fertige Aufnahme wird vorbereitet …</source>
        <translation>Preparing the finished capture …</translation>
    </message>
    <message>
        <source>Gmail-Entwurf mit Anhang wird erstellt …</source>
        <translation>Creating the Gmail draft with attachment …</translation>
    </message>
    <message>
        <source>Glimmora: %1</source>
        <translation>Glimmora: %1</translation>
    </message>
    <message>
        <source>Es läuft bereits eine Gmail-Übergabe. Bitte später erneut versuchen.</source>
        <translation>A Gmail hand-off is already running. Please try again later.</translation>
    </message>
    <message>
        <source>Gmail-Entwurf mit Anhang erstellt. Öffne in Gmail das verbundene Konto und den Ordner Entwürfe. Ergänze Empfänger und Nachricht und sende erst dort.</source>
        <translation>Gmail draft with attachment created. In Gmail, open the connected account and the Drafts folder. Add recipients and a message and send it only there.</translation>
    </message>
    <message>
        <source>Gmail könnte den Entwurf bereits angelegt haben. Prüfe zuerst den Ordner Entwürfe im verbundenen Konto. Es wird nicht automatisch erneut hochgeladen.</source>
        <translation>Gmail may already have created the draft. First check the Drafts folder of the connected account. Nothing is uploaded again automatically.</translation>
    </message>
    <message>
        <source>Gmail-Übergabe abgebrochen.</source>
        <translation>Gmail hand-off cancelled.</translation>
    </message>
    <message>
        <source>Gmail konnte nicht geöffnet werden. Öffne Gmail im Browser und wähle im verbundenen Konto den Ordner Entwürfe.</source>
        <translation>Gmail could not be opened. Open Gmail in the browser and choose the Drafts folder of the connected account.</translation>
    </message>
</context>
<context>
    <name>glimmora::ShareExportJob</name>
    <message>
        <source>Die Datei zum Teilen konnte nicht vorbereitet werden.</source>
        <translation>The file to share could not be prepared.</translation>
    </message>
</context>
</TS>
