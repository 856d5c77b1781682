<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Das fertige Bild konnte nicht für die Texterkennung vorbereitet werden.</source>
        <translation>The finished image could not be prepared for text recognition.</translation>
    </message>
</context>
<context>
    <name>glimmora::OcrService</name>
    <message>
        <source>Texterkennung hat das Zeitlimit überschritten.</source>
        <translation>Text recognition exceeded the time limit.</translation>
    </message>
    <message>
        <source>Texterkennung läuft bereits.</source>
        <translation>Text recognition is already running.</translation>
    </message>
    <message>
        <source>Das Bild ist für die lokale Texterkennung leer oder zu groß (maximal 32 Millionen Pixel).</source>
        <translation>The image is empty or too large for local text recognition (at most 32 million pixels).</translation>
    </message>
    <message>
        <source>Texterkennung abgebrochen.</source>
        <translation>Text recognition cancelled.</translation>
    </message>
    <message>
        <source>QR-Code erkannt und als unformatierter Text kopiert.</source>
        <translation>QR code recognised and copied as plain text.</translation>
    </message>
    <message>
        <source>Tesseract ist nicht verfügbar. Bitte Tesseract mit den Sprachdaten Deutsch und Englisch installieren.</source>
        <translation>Tesseract is not available. Please install Tesseract with the German and English language data.</translation>
    </message>
    <message>
        <source>Das Bild konnte nicht an Tesseract übergeben werden.</source>
        <translation>The image could not be passed to Tesseract.</translation>
    </message>
    <message>
        <source>Die Textausgabe überschreitet die zulässige Größe.</source>
        <translation>The text output exceeds the permitted size.</translation>
    </message>
    <message>
        <source>Lokale Texterkennung konnte nicht ausgeführt werden. Bitte Tesseract und die Sprachpakete Deutsch/Englisch prüfen.</source>
        <translation>Local text recognition could not be run. Please check Tesseract and the German/English language packs.</translation>
    </message>
    <message>
        <source>Lokale Texterkennung ist fehlgeschlagen. Bitte die Sprachpakete Deutsch und Englisch prüfen.</source>
        <translation>Local text recognition failed. Please check the German and English language packs.</translation>
    </message>
    <message>
        <source>Tesseract hat keine gültige Textausgabe geliefert.</source>
        <translation>Tesseract did not deliver valid text output.</translation>
    </message>
    <message>
        <source>Kein Text erkannt. Die Zwischenablage bleibt unverändert.</source>
        <translation>No text recognised. The clipboard is unchanged.</translation>
    </message>
    <message>
        <source>Text erkannt und als unformatierter Text kopiert.</source>
        <translation>Text recognised and copied as plain text.</translation>
    </message>
</context>
</TS>
