#pragma once

// The confirmation dialog of "Delete selected files" (Form3).

#include <QDialog>

namespace mff {

class TForm3 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);
};

} // namespace mff
