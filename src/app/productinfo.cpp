/*
 * Supplies the version text and the links to the product's web site. productWebsite joins the
 * origin, a language segment and an optional page, and createProductWebsiteLink wraps the start
 * page's address in a label. The language is read at the call, so an existing label keeps its
 * address when the language changes later.
 */
#include "app/productinfo.h"

#include "app/translations.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>

// The product's web site; a build may point it elsewhere.
#ifndef GLIMMORA_WEBSITE_ORIGIN
#define GLIMMORA_WEBSITE_ORIGIN "https://glimmora.app"
#endif

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

QUrl websiteOrigin()
{
    return QUrl(QStringLiteral(GLIMMORA_WEBSITE_ORIGIN), QUrl::TolerantMode);
}

} // namespace

QString productVersionText()
{
    return QCoreApplication::translate("ProductInfo", "Version %1").arg(QCoreApplication::applicationVersion());
}

QUrl productWebsite(const QString& page)
{
    // Every language other than English leads to the German pages.
    const QString language = activeLanguageCode() == "en"_L1 ? u"en"_s : u"de"_s;
    QUrl url = websiteOrigin();
    QString path = u'/' % language % u'/';
    if (!page.isEmpty())
        path += page % u'/';
    // Replaces any path the origin carries. In decoded mode a percent sign in `page` is plain
    // text, so "a%2Fb" does not turn into two segments.
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

QLabel* createProductWebsiteLink(QWidget* parent)
{
    const QUrl address = productWebsite();
    auto* label = new QLabel(parent);
    label->setText("<a href=\""_L1 % address.toString().toHtmlEscaped() % "\">"_L1
                   % websiteOrigin().host().toHtmlEscaped() % "</a>"_L1);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    // The address is fixed here; whatever string the label reports is ignored.
    QObject::connect(label, &QLabel::linkActivated, label, [address] { QDesktopServices::openUrl(address); });
    return label;
}

} // namespace glimmora
