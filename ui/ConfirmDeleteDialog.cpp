#include "ui/ConfirmDeleteDialog.h"

namespace mff {

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
}

} // namespace mff
