/*
 * A fixed combo box whose `value()` falls back to a stored default while nothing is chosen, and
 * whose `append` adds entries without changing the choice.
 */
#include "widgets/AddressList.h"

namespace widgets {

AddressList::AddressList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(8);
    setInsertPolicy(QComboBox::NoInsert);
}

QString AddressList::value() const { return currentIndex() < 0 ? defaultValue_ : currentText(); }

QString AddressList::defaultValue() const { return defaultValue_; }

void AddressList::setDefaultValue(const QString& value) { defaultValue_ = value; }

QStringList AddressList::items() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i) {
        texts.append(itemText(i));
    }
    return texts;
}

void AddressList::append(const QString& text) {
    // On an empty list `addItem` chooses the new entry. Restoring `chosen` (-1 then) keeps the
    // face blank.
    const int chosen = currentIndex();
    addItem(text);
    setCurrentIndex(chosen);
}

}  // namespace widgets
