#include "app/settingsform.h"

#include <QAbstractSlider>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QWidget>

namespace glimmora {

namespace {

constexpr Qt::Alignment labelAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// A key-sequence editor keeps an internal layout but is one control.
bool wantsRow(QWidget* field)
{
    if (!field || qobject_cast<QAbstractSlider*>(field))
        return false;
    return !field->layout() || qobject_cast<QKeySequenceEdit*>(field);
}

} // namespace

void alignSettingsForm(QFormLayout* form)
{
    if (!form || !form->parentWidget())
        return;
    form->setLabelAlignment(labelAlignment);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int row = 0; row < form->rowCount(); ++row) {
        if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole)) {
            if (auto* text = qobject_cast<QLabel*>(label->widget()))
                text->setAlignment(labelAlignment);
        }
        QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
        QWidget* field = item ? item->widget() : nullptr;
        if (!wantsRow(field))
            continue;
        const bool hiddenOnPurpose = field->isHidden() && field->testAttribute(Qt::WA_WState_ExplicitShowHide);
        form->removeWidget(field);
        auto* container = new QWidget(form->parentWidget());
        container->setObjectName(field->objectName() + QStringLiteral("Row"));
        container->setProperty("settingsFieldContainer", true);
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addStretch(1);
        layout->addWidget(field, 0, Qt::AlignRight | Qt::AlignVCenter);
        form->setWidget(row, QFormLayout::FieldRole, container);
        container->setHidden(hiddenOnPurpose);
        field->show();
    }
}

} // namespace glimmora
