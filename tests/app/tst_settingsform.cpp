// The uniform look of settings forms: aligned labels, and every plain field
// moved to the right of a row container named after it.
#include "support/testsession.h"

#include "app/settingsform.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

using namespace glimmora;

class SettingsFormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsMoveIntoRowContainers()
    {
        QWidget page;
        auto* outer = new QVBoxLayout(&page);
        auto* form = new QFormLayout;
        auto* name = new QLineEdit;
        name->setObjectName(QStringLiteral("name"));
        auto* hidden = new QLineEdit;
        hidden->setObjectName(QStringLiteral("hidden"));
        hidden->hide();
        auto* slider = new QSlider(Qt::Horizontal);
        auto* keys = new QKeySequenceEdit;
        keys->setObjectName(QStringLiteral("keys"));
        form->addRow(QStringLiteral("Name"), name);
        form->addRow(QStringLiteral("Verborgen"), hidden);
        form->addRow(QStringLiteral("Stärke"), slider);
        form->addRow(QStringLiteral("Kürzel"), keys);
        alignSettingsForm(form); // not inside a widget yet: left alone
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), name);
        outer->addLayout(form);

        alignSettingsForm(form);
        QCOMPARE(form->labelAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        auto* label = qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget());
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

        for (const auto& [row, field] : {std::pair{0, static_cast<QWidget*>(name)}, std::pair{1, static_cast<QWidget*>(hidden)},
                                         std::pair{3, static_cast<QWidget*>(keys)}}) {
            QWidget* container = form->itemAt(row, QFormLayout::FieldRole)->widget();
            QCOMPARE(container->objectName(), field->objectName() + QStringLiteral("Row"));
            QVERIFY(container->property("settingsFieldContainer").toBool());
            QCOMPARE(field->parentWidget(), container);
            QVERIFY(!field->isHidden());
        }
        QVERIFY(form->itemAt(1, QFormLayout::FieldRole)->widget()->isHidden());
        QVERIFY(!form->itemAt(0, QFormLayout::FieldRole)->widget()->isHidden());
        QCOMPARE(form->itemAt(2, QFormLayout::FieldRole)->widget(), slider);
    }
};

GLIMMORA_TEST_MAIN(SettingsFormTest)
#include "tst_settingsform.moc"
