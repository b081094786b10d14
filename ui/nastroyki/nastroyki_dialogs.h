// The settings page's two small dialogs: the question before the key is removed and the
// licences of the open components the program ships.
#pragma once

#include <QString>

class QWidget;

namespace tarnel {

class Dialog;
struct NastroykiValues;

// "Оставить" closes with QDialog::Rejected, "Удалить ключ" with QDialog::Accepted.
Dialog *removeKeyQuestion(QWidget *parent);

// The licences, one component a line, with the addresses of the core and the driver.
QString licensesText(const NastroykiValues &values);
Dialog *licensesDialog(const QString &text, QWidget *parent);

} // namespace tarnel
