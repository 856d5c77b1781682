#pragma once

#include <QString>
#include <QUrl>

class QLabel;
class QWidget;

namespace glimmora {

// "Version <application version>", translated.
QString productVersionText();

// A page of the product web site in the interface language:
// <origin>/<de|en>/ for an empty page, else <origin>/<de|en>/<page>/.
QUrl productWebsite(const QString& page = QString());

// A new label, child of `parent`, with a keyboard-reachable link to the web
// site's start page in the interface language. The caller places it.
QLabel* createProductWebsiteLink(QWidget* parent);

} // namespace glimmora
