<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>CredentialStore</name>
    <message>
        <source>KWallet ist nicht erreichbar. Die Cloud-Zugangsdaten werden nicht unverschlüsselt gespeichert.</source>
        <translation>KWallet cannot be reached. The cloud credentials are not stored unencrypted.</translation>
    </message>
    <message>
        <source>Dieser Cloudanbieter wird vom sicheren Zugangsspeicher noch nicht unterstützt.</source>
        <translation>The secure credential store does not support this cloud provider yet.</translation>
    </message>
    <message>
        <source>Die Cloud-Zugangsdaten sind unvollständig oder ungültig.</source>
        <translation>The cloud credentials are incomplete or invalid.</translation>
    </message>
    <message>
        <source>KWallet ist gesperrt oder der Zugriff wurde abgelehnt. Bitte den Zugang für Glimmora freigeben.</source>
        <translation>KWallet is locked or access was refused. Please allow Glimmora access.</translation>
    </message>
    <message>
        <source>KWallet hat den Zugriff verweigert. Bitte den Zugang für Glimmora freigeben.</source>
        <translation>KWallet denied access. Please allow Glimmora access.</translation>
    </message>
    <message>
        <source>Die Cloud-Zugangsdaten konnten nicht sicher gelesen oder gespeichert werden.</source>
        <translation>The cloud credentials could not be read or stored securely.</translation>
    </message>
</context>
<context>
    <name>EmailShareDialog</name>
    <message>
        <source>Die Datei für das E-Mail-Programm konnte nicht bereitgestellt werden.</source>
        <translation>The file for the e-mail program could not be provided.</translation>
    </message>
    <message>
        <source>Der lokale Anhangspeicher ist voll. Bitte die Datei speichern und selbst anhängen oder einen Cloud-Link verwenden.</source>
        <translation>The local attachment store is full. Please save the file and attach it yourself, or use a cloud link.</translation>
    </message>
</context>
<context>
    <name>glimmora::GmailAuth</name>
    <message>
        <source>Die Gmail-Anmeldung hat zu lange gedauert. Bitte erneut verbinden.</source>
        <translation>The Gmail sign-in took too long. Please connect again.</translation>
    </message>
    <message>
        <source>Die direkte Gmail-Anbindung ist in dieser Programmversion noch nicht eingerichtet.</source>
        <translation>The direct Gmail connection is not set up in this version of the program yet.</translation>
    </message>
    <message>
        <source>Die lokale Gmail-Anmeldung konnte nicht gestartet werden. Bitte erneut versuchen.</source>
        <translation>The local Gmail sign-in could not be started. Please try again.</translation>
    </message>
    <message>
        <source>Die gespeicherte Gmail-Anmeldung kann nicht erneuert werden. Bitte erneut verbinden.</source>
        <translation>The stored Gmail sign-in cannot be renewed. Please connect again.</translation>
    </message>
    <message>
        <source>Google hat die Gmail-Anmeldung nicht bestätigt. Bitte erneut versuchen.</source>
        <translation>Google did not confirm the Gmail sign-in. Please try again.</translation>
    </message>
    <message>
        <source>Google hat eine ungültige Antwort zur Gmail-Anmeldung geliefert.</source>
        <translation>Google returned an invalid answer to the Gmail sign-in.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung ist abgelaufen oder wurde widerrufen. Bitte erneut verbinden.</source>
        <translation>The Gmail sign-in has expired or was revoked. Please connect again.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung konnte nicht abgeschlossen werden. Bitte Verbindung und Google-Freigabe prüfen.</source>
        <translation>The Gmail sign-in could not be completed. Please check the connection and the Google permission.</translation>
    </message>
    <message>
        <source>Google hat keine vollständigen Gmail-Anmeldedaten zurückgegeben. Bitte erneut verbinden.</source>
        <translation>Google did not return complete Gmail sign-in data. Please connect again.</translation>
    </message>
    <message>
        <source>Die Berechtigung für Gmail-Entwürfe wurde nicht erteilt. Bitte erneut verbinden und diese Berechtigung auswählen.</source>
        <translation>Permission for Gmail drafts was not granted. Please connect again and select this permission.</translation>
    </message>
    <message>
        <source>Das verbundene Gmail-Konto konnte nicht eindeutig bestimmt werden. Bitte erneut verbinden.</source>
        <translation>The connected Gmail account could not be determined clearly. Please connect again.</translation>
    </message>
</context>
<context>
    <name>glimmora::GmailDraftClient</name>
    <message>
        <source>Bitte vor einem erneuten Versuch in Gmail prüfen, ob der Entwurf bereits angelegt wurde.</source>
        <translation>Before trying again, please check in Gmail whether the draft was already created.</translation>
    </message>
    <message>
        <source>Gmail hat nicht rechtzeitig geantwortet.</source>
        <translation>Gmail did not answer in time.</translation>
    </message>
    <message>
        <source>Bitte Gmail erneut verbinden.</source>
        <translation>Please connect Gmail again.</translation>
    </message>
    <message>
        <source>Gmail-Entwurf mit Anhang vorbereiten …</source>
        <translation>Preparing the Gmail draft with attachment …</translation>
    </message>
    <message>
        <source>Der Gmail-Entwurf konnte nicht vorbereitet werden.</source>
        <translation>The Gmail draft could not be prepared.</translation>
    </message>
    <message>
        <source>Der Gmail-Entwurf konnte nicht gelesen werden.</source>
        <translation>The Gmail draft could not be read.</translation>
    </message>
    <message>
        <source>Entwurf mit Anhang in Gmail speichern …</source>
        <translation>Saving the draft with attachment in Gmail …</translation>
    </message>
    <message>
        <source>Die Antwort von Gmail ist unerwartet groß.</source>
        <translation>The answer from Gmail is unexpectedly large.</translation>
    </message>
    <message>
        <source>Die Gmail-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden.</source>
        <translation>The Gmail sign-in is no longer valid or lacks permission. Please connect again.</translation>
    </message>
    <message>
        <source>Gmail hat den Entwurf abgelehnt. Bitte Dateigröße und Kontoberechtigungen prüfen.</source>
        <translation>Gmail rejected the draft. Please check the file size and the account permissions.</translation>
    </message>
    <message>
        <source>Gmail hat eine unerwartete Weiterleitung geliefert.</source>
        <translation>Gmail answered with an unexpected redirect.</translation>
    </message>
    <message>
        <source>Der Gmail-Entwurf konnte nicht bestätigt werden. Bitte die Internetverbindung prüfen.</source>
        <translation>The Gmail draft could not be confirmed. Please check the internet connection.</translation>
    </message>
    <message>
        <source>Gmail hat den gespeicherten Entwurf nicht eindeutig bestätigt.</source>
        <translation>Gmail did not clearly confirm the saved draft.</translation>
    </message>
    <message>
        <source>Abgebrochen. Bitte vor einem erneuten Versuch in Gmail prüfen, ob der Entwurf bereits angelegt wurde.</source>
        <translation>Cancelled. Before trying again, please check in Gmail whether the draft was already created.</translation>
    </message>
    <message>
        <source>Gmail-Entwurf abgebrochen.</source>
        <translation>Gmail draft cancelled.</translation>
    </message>
    <message>
        <source>Die Absenderadresse des verbundenen Gmail-Kontos ist ungültig. Bitte erneut verbinden.</source>
        <translation>The sender address of the connected Gmail account is invalid. Please connect again.</translation>
    </message>
    <message>
        <source>Dateiname oder Nachricht für den Gmail-Entwurf ist ungültig.</source>
        <translation>The file name or message for the Gmail draft is invalid.</translation>
    </message>
    <message>
        <source>Die vorbereitete Datei für Gmail konnte nicht gelesen werden.</source>
        <translation>The file prepared for Gmail could not be read.</translation>
    </message>
    <message>
        <source>Der Anhang ist für Gmail zu groß. Bitte stattdessen einen Cloud-Link teilen.</source>
        <translation>The attachment is too large for Gmail. Please share a cloud link instead.</translation>
    </message>
    <message>
        <source>Die Datei für den Gmail-Entwurf konnte nicht vollständig vorbereitet werden.</source>
        <translation>The file for the Gmail draft could not be prepared completely.</translation>
    </message>
    <message>
        <source>Die Datei wurde während der Vorbereitung geändert. Bitte erneut teilen.</source>
        <translation>The file changed while it was being prepared. Please share again.</translation>
    </message>
</context>
<context>
    <name>glimmora::PCloudAuth</name>
    <message>
        <source>Die pCloud-Anmeldung hat zu lange gedauert. Bitte erneut verbinden.</source>
        <translation>The pCloud sign-in took too long. Please connect again.</translation>
    </message>
    <message>
        <source>Die pCloud-Anbindung ist in dieser Programmversion noch nicht eingerichtet.</source>
        <translation>The pCloud connection is not set up in this version of the program yet.</translation>
    </message>
    <message>
        <source>Die lokale pCloud-Anmeldung konnte nicht gestartet werden. Bitte andere Anmeldefenster schließen und erneut versuchen.</source>
        <translation>The local pCloud sign-in could not be started. Please close other sign-in windows and try again.</translation>
    </message>
    <message>
        <source>Anmeldung wird abgeschlossen …</source>
        <translation>Completing the sign-in …</translation>
    </message>
    <message>
        <source>Keine Anmeldedaten erhalten. Bitte in Glimmora erneut verbinden.</source>
        <translation>No sign-in data received. Please connect again in Glimmora.</translation>
    </message>
    <message>
        <source>Anmeldung an Glimmora übergeben. Sie können zu Glimmora zurückkehren.</source>
        <translation>Sign-in handed over to Glimmora. You can return to Glimmora.</translation>
    </message>
    <message>
        <source>Anmeldung konnte nicht übernommen werden. Bitte in Glimmora erneut verbinden.</source>
        <translation>The sign-in could not be taken over. Please connect again in Glimmora.</translation>
    </message>
    <message>
        <source>Glimmora ist nicht mehr erreichbar. Bitte dort erneut verbinden.</source>
        <translation>Glimmora can no longer be reached. Please connect again there.</translation>
    </message>
    <message>
        <source>pCloud hat die Anmeldung nicht bestätigt. Bitte erneut versuchen.</source>
        <translation>pCloud did not confirm the sign-in. Please try again.</translation>
    </message>
    <message>
        <source>pCloud hat keine gültigen Anmeldedaten zurückgegeben.</source>
        <translation>pCloud did not return valid sign-in data.</translation>
    </message>
</context>
<context>
    <name>glimmora::PCloudProvider</name>
    <message>
        <source>pCloud antwortet nicht mehr. Bitte die Verbindung prüfen und erneut versuchen.</source>
        <translation>pCloud stopped responding. Please check the connection and try again.</translation>
    </message>
    <message>
        <source>Die pCloud-Verbindung ist ungültig. Bitte das Konto erneut verbinden.</source>
        <translation>The pCloud connection is invalid. Please connect the account again.</translation>
    </message>
    <message>
        <source>Die Datei für das Teilen ist ungültig.</source>
        <translation>The file to share is invalid.</translation>
    </message>
    <message>
        <source>Die Datei für das Teilen konnte nicht gelesen werden oder ist leer.</source>
        <translation>The file to share could not be read or is empty.</translation>
    </message>
    <message>
        <source>pCloud-Ordner vorbereiten …</source>
        <translation>Preparing the pCloud folder …</translation>
    </message>
    <message>
        <source>pCloud hat keinen gültigen Zielordner zurückgegeben.</source>
        <translation>pCloud did not return a valid target folder.</translation>
    </message>
    <message>
        <source>Teilen abgebrochen. Die hochgeladene Datei bleibt im pCloud-Ordner Glimmora erhalten.</source>
        <translation>Sharing cancelled. The uploaded file remains in the pCloud folder Glimmora.</translation>
    </message>
    <message>
        <source>Teilen abgebrochen. Falls der Upload bereits beim Server angekommen ist, kann die Datei im pCloud-Ordner Glimmora liegen.</source>
        <translation>Sharing cancelled. If the upload already reached the server, the file may be in the pCloud folder Glimmora.</translation>
    </message>
    <message>
        <source>Die Antwort von pCloud ist unerwartet groß. Der Vorgang wurde beendet.</source>
        <translation>The answer from pCloud is unexpectedly large. The operation was stopped.</translation>
    </message>
    <message>
        <source>pCloud hat eine unerwartete Weiterleitung geliefert. Der Vorgang wurde beendet.</source>
        <translation>pCloud answered with an unexpected redirect. The operation was stopped.</translation>
    </message>
    <message>
        <source>Die pCloud-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden.</source>
        <translation>The pCloud sign-in is no longer valid or lacks permission. Please connect again.</translation>
    </message>
    <message>
        <source>Die Verbindung zu pCloud ist fehlgeschlagen. Bitte die Internetverbindung prüfen.</source>
        <translation>The connection to pCloud failed. Please check the internet connection.</translation>
    </message>
    <message>
        <source>pCloud hat eine ungültige Antwort geliefert.</source>
        <translation>pCloud returned an invalid answer.</translation>
    </message>
    <message>
        <source>Die pCloud-Anmeldung ist nicht mehr gültig. Bitte das Konto erneut verbinden.</source>
        <translation>The pCloud sign-in is no longer valid. Please connect the account again.</translation>
    </message>
    <message>
        <source>pCloud erlaubt diesen Upload oder diese Freigabe nicht. Bitte die Kontoberechtigungen prüfen.</source>
        <translation>pCloud does not allow this upload or share. Please check the account permissions.</translation>
    </message>
    <message>
        <source>Der pCloud-Speicher ist voll. Bitte Speicher freigeben und erneut versuchen.</source>
        <translation>The pCloud storage is full. Please free some space and try again.</translation>
    </message>
    <message>
        <source>Bitte zuerst die E-Mail-Adresse im pCloud-Konto bestätigen.</source>
        <translation>Please confirm the e-mail address of the pCloud account first.</translation>
    </message>
    <message>
        <source>pCloud hat zu viele Anfragen erhalten. Bitte später erneut versuchen.</source>
        <translation>pCloud received too many requests. Please try again later.</translation>
    </message>
    <message>
        <source>pCloud konnte den Vorgang nicht ausführen (Fehler %1).</source>
        <translation>pCloud could not carry out the operation (error %1).</translation>
    </message>
    <message>
        <source>Die Datei wurde während der Vorbereitung verändert. Bitte erneut teilen.</source>
        <translation>The file changed while it was being prepared. Please share again.</translation>
    </message>
    <message>
        <source>Datei zu pCloud hochladen …</source>
        <translation>Uploading the file to pCloud …</translation>
    </message>
    <message>
        <source>pCloud hat den Upload nicht eindeutig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird.</source>
        <translation>pCloud did not clearly confirm the upload. Please check the cloud folder before uploading again.</translation>
    </message>
    <message>
        <source>pCloud hat den Upload nicht vollständig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird.</source>
        <translation>pCloud did not fully confirm the upload. Please check the cloud folder before uploading again.</translation>
    </message>
    <message>
        <source>Freigabelink erstellen …</source>
        <translation>Creating the share link …</translation>
    </message>
    <message>
        <source>pCloud hat keinen gültigen Freigabelink zurückgegeben.</source>
        <translation>pCloud did not return a valid share link.</translation>
    </message>
    <message>
        <source>Die Datei wurde hochgeladen, aber der Freigabelink konnte nicht erstellt werden. %1</source>
        <translation>The file was uploaded, but the share link could not be created. %1</translation>
    </message>
</context>
</TS>
