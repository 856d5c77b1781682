// The one alignment rule of the settings-like forms.

#include "support/testsession.h"

#include "app/settingsform.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

// The test runs alignSettingsForm() over one form that holds a field of each interesting kind,
// then checks the parent and geometry each field ends up with. A second test covers calls that
// must change nothing.
class SettingsFormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows()
    {
        // The page lives on the stack and ends up owning the fields added to the form, so nothing
        // here is deleted by hand.
        QWidget page;
        auto* form = new QFormLayout(&page);
        auto* name = new QLineEdit;
        name->setObjectName(u"name"_s);
        auto* volume = new QSlider(Qt::Horizontal);
        volume->setObjectName(u"volume"_s);
        auto* compound = new QWidget;
        compound->setObjectName(u"compound"_s);
        // A bare widget with a layout stands in for a field built from several widgets. The layout
        // can stay empty because only the widget's parent is checked later.
        new QHBoxLayout(compound);
        auto* shortcut = new QKeySequenceEdit;
        shortcut->setObjectName(u"shortcut"_s);
        auto* hidden = new QSpinBox;
        hidden->setObjectName(u"hidden"_s);
        // Hidden before the alignment runs, so that the state already exists when the field is
        // moved. Showing the page later does not bring back a widget that was hidden explicitly.
        hidden->hide();
        auto* spanning = new QCheckBox(u"Ohne Beschriftung"_s);
        spanning->setObjectName(u"spanning"_s);
        form->addRow(u"Name"_s, name);
        form->addRow(u"Lautstärke"_s, volume);
        form->addRow(u"Zusammengesetzt"_s, compound);
        form->addRow(u"Kürzel"_s, shortcut);
        form->addRow(u"Verborgen"_s, hidden);
        form->addRow(spanning);

        alignSettingsForm(form);
        page.show();
        // The geometry checks below need a finished layout, which is only settled once the window
        // is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(form->labelAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(form->formAlignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        QCOMPARE(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->alignment(),
                 Qt::AlignLeft | Qt::AlignVCenter);

        // Plain fields, key sequence editors included, sit at the right edge
        // of a container named after them.
        for (QWidget* field : {static_cast<QWidget*>(name), static_cast<QWidget*>(shortcut)}) {
            QWidget* row = field->parentWidget();
            QCOMPARE(row->objectName(), field->objectName() + u"Row"_s);
            QCOMPARE(row->property("settingsFieldContainer").toBool(), true);
            QCOMPARE(row->parentWidget(), &page);
            QCOMPARE(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QVERIFY(row->isVisible());
            // The field's geometry is in the coordinates of its parent, the row, so it compares
            // directly with the row's own rect. In a row 200 pixels wide both values are 199.
            QCOMPARE(field->geometry().right(), row->rect().right());
        }
        int nameRow = -1;
        QFormLayout::ItemRole role;
        // If the widget is not in the form, the row becomes -1 and the role is not set, so the row
        // has to be compared first.
        form->getWidgetPosition(name->parentWidget(), &nameRow, &role);
        QCOMPARE(nameRow, 0);
        QCOMPARE(role, QFormLayout::FieldRole);

        // Sliders and compound fields span the row as they are.
        QCOMPARE(volume->parentWidget(), &page);
        QCOMPARE(compound->parentWidget(), &page);
        // findChild() searches all levels, so a null result means that no container was made
        // anywhere below the page.
        QVERIFY(!page.findChild<QWidget*>(u"volumeRow"_s));
        QVERIFY(!page.findChild<QWidget*>(u"compoundRow"_s));

        // A field hidden on purpose keeps its row hidden; a row without a
        // label is left alone.
        QCOMPARE(hidden->parentWidget()->objectName(), u"hiddenRow"_s);
        QVERIFY(hidden->parentWidget()->isHidden());
        QCOMPARE(spanning->parentWidget(), &page);
    }

    void formWithoutParentIsLeftAlone()
    {
        // A null form must be accepted; getting past this call is the whole check.
        alignSettingsForm(nullptr);
        QLineEdit field;
        QFormLayout form;
        form.addRow(u"Feld"_s, &field);
        const QFormLayout::FieldGrowthPolicy before = form.fieldGrowthPolicy();
        alignSettingsForm(&form);
        QCOMPARE(form.fieldGrowthPolicy(), before);
        // The field itself is still the item of its row, so no container was put around it.
        QCOMPARE(form.itemAt(0, QFormLayout::FieldRole)->widget(), &field);
    }
};

GLIMMORA_TEST_MAIN(SettingsFormTest)
#include "tst_settingsform.moc"
