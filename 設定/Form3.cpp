#include "Form3.h"

#include <QApplication>
#include <QCloseEvent>

#include "DesktopHabits.h"
#include "Twips.h"

namespace zetrin::editor {

Form3::Form3(EditorModule& module, QWidget* parent)
    : QWidget(parent, FixedSizeWindowFlags(Qt::Window)),
      module_(module) {
  setWindowTitle(QStringLiteral("祝日不在設定"));
  setFont(EditorFont());
  setFixedSize(TwipsToPixels(kWidthTwips, this), TwipsToPixels(kHeightTwips, this));

  Option1[0] = new QRadioButton(QStringLiteral("祝日"), this);
  Option1[1] = new QRadioButton(QStringLiteral("不在"), this);
  PlaceTwips(Option1[0], 240, 120, 900, 300);
  PlaceTwips(Option1[1], 1260, 120, 900, 300);
  for (int i = 0; i < 2; ++i)
    connect(Option1[i], &QRadioButton::clicked, this, [this, i] {
      if (CheckedBox::Refusing()) {
        Refresh();
        return;
      }
      module_.Page3Option1Click(i);
    });

  List1 = new QListWidget(this);
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  PlaceTwips(List1, 120, 540, 1900, 3500);
  // Only a line the user selected is deleted: a list that got the focus by Tab
  // has a current row without a selection.
  connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    module_.page3.List1Index = selected.isEmpty() ? -1 : List1->row(selected.first());
  });

  Text1 = new CheckedBox(this);
  Text1->setAlignment(Qt::AlignCenter);
  PlaceTwips(Text1, 2160, 540, 1770, 330);
  // Going to 追加 is always let through, so that it can say what is wrong with the text.
  Text1->accepts = [this] {
    return QApplication::focusWidget() == Command1 || module_.Page3Text1Validate(Text1->text());
  };
  Text1->hint = QStringLiteral("yyyy/m/d の形式で記入してください");
  connect(Text1, &QLineEdit::textEdited, this, [this](const QString& t) { module_.page3.Text1 = t; });
  connect(Text1, &QLineEdit::returnPressed, this, [this] { Forward([&] { module_.Page3Command1Click(); }); });

  auto button = [&](const QString& text, int top, int height) {
    auto* b = new QPushButton(text, this);
    PlaceTwips(b, 2160, top, 1770, height);
    return b;
  };
  Command1 = button(QStringLiteral("追加"), 990, 400);
  Command2 = button(QStringLiteral("削除"), 1470, 400);
  Command3 = button(QStringLiteral("戻る"), 3090, 400);
  Command4 = button(QStringLiteral("設定終了"), 3600, 440);
  Command5 = button(QStringLiteral("祝日の自動入力"), 2130, 400);
  // Tab goes down the column of buttons as they stand.
  setTabOrder(Command2, Command5);
  setTabOrder(Command5, Command3);
  connect(Command1, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page3Command1Click(); }); });
  connect(Command2, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page3Command2Click(); }); });
  connect(Command3, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page3Command3Click(); }); });
  connect(Command4, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page3Command4Click(); }); });
  connect(Command5, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page3Command5Click(); }); });
  PressButtonsWithEnter(this);
  List1->setAccessibleName(QStringLiteral("日付の一覧"));
  Text1->setAccessibleName(QStringLiteral("日付"));
}

void Form3::Refresh() {
  const Page3& p = module_.page3;
  SetOptions({Option1[0], Option1[1]}, {p.Option1[0], p.Option1[1]});
  QStringList shown;
  for (int i = 0; i < List1->count(); ++i) shown << List1->item(i)->text();
  if (shown != p.List1) {
    const QSignalBlocker block(List1);
    List1->clear();
    List1->addItems(p.List1);
  }
  const QList<QListWidgetItem*> selected = List1->selectedItems();
  const int shown_index = selected.isEmpty() ? -1 : List1->row(selected.first());
  if (shown_index != p.List1Index) {
    const QSignalBlocker block(List1);
    if (p.List1Index < 0)
      List1->clearSelection();
    else
      List1->setCurrentRow(p.List1Index);
  }
  SetTextIfChanged(Text1, p.Text1);
}

// The window manager's close button leaves the page as its 設定終了 does, with
// the same checks and questions.
void Form3::closeEvent(QCloseEvent* event) {
  event->ignore();
  LeaveThrough(Command4);
}

}  // namespace zetrin::editor
