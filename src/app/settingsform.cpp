/*
 * Sets the form-wide alignment, then walks the rows and swaps each ordinary field for a container
 * in the same cell, with a stretch in front of the field.
 */
#include "app/settingsform.h"

#include <QAbstractSlider>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QWidget>

namespace glimmora {

void alignSettingsForm(QFormLayout* form)
{
    if (!form || !form->parentWidget())
        return;
    constexpr Qt::Alignment labelAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    form->setLabelAlignment(labelAlignment);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        QWidget* label = labelItem ? labelItem->widget() : nullptr;
        QWidget* field = fieldItem ? fieldItem->widget() : nullptr;
        // Skips rows lacking either widget, such as one whose field is a nested layout.
        if (!label || !field)
            continue;
        if (auto* text = qobject_cast<QLabel*>(label))
            text->setAlignment(labelAlignment);
        // Containers from an earlier call have a layout too, so a second call does not wrap them
        // again.
        const bool compound = field->layout() && !qobject_cast<QKeySequenceEdit*>(field);
        if (compound || qobject_cast<QAbstractSlider*>(field))
            continue;

        // A child not shown yet also reports hidden; the attribute singles out a deliberate
        // hide().
        const bool explicitlyHidden = field->isHidden() && field->testAttribute(Qt::WA_WState_ExplicitShowHide);
        auto* container = new QWidget(form->parentWidget());
        container->setObjectName(field->objectName() + QStringLiteral("Row"));
        container->setProperty("settingsFieldContainer", true);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // replaceWidget() hands back the old layout item; deleting it leaves the field itself
        // alive.
        delete form->replaceWidget(field, container, Qt::FindChildrenRecursively);
        layout->addStretch(1);
        layout->addWidget(field, 0, Qt::AlignRight | Qt::AlignVCenter);
        // Visibility moves to the container, so a hidden field takes its whole cell with it.
        field->show();
        container->setVisible(!explicitlyHidden);
    }
}

} // namespace glimmora
