#pragma once

// The text view as screen readers see it: an editable text object with its
// content, caret, selection and character boundaries.

#include <QAccessibleWidget>

namespace textedit::qt {

class TextView;

class TextViewAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
 public:
  explicit TextViewAccessible(TextView* View);

  // For QAccessible::installFactory.
  static QAccessibleInterface* Create(const QString& Class_name, QObject* Object);

  void* interface_cast(QAccessible::InterfaceType Type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text Kind) const override;

  // QAccessibleTextInterface
  void selection(int Index, int* Start, int* End) const override;
  int selectionCount() const override;
  void addSelection(int Start, int End) override;
  void removeSelection(int Index) override;
  void setSelection(int Index, int Start, int End) override;
  int cursorPosition() const override;
  void setCursorPosition(int Position) override;
  QString text(int Start, int End) const override;
  QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                           int* End) const override;
  QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                          int* End) const override;
  QString textAtOffset(int Offset, QAccessible::TextBoundaryType Boundary, int* Start,
                       int* End) const override;
  int characterCount() const override;
  QRect characterRect(int Offset) const override;
  int offsetAtPoint(const QPoint& Point) const override;
  void scrollToSubstring(int Start, int End) override;
  QString attributes(int Offset, int* Start, int* End) const override;

  // QAccessibleEditableTextInterface
  void deleteText(int Start, int End) override;
  void insertText(int Offset, const QString& Text) override;
  void replaceText(int Start, int End, const QString& Text) override;

 private:
  TextView* View() const;
  // The unit of Boundary that holds Offset: [Start, End).
  void Unit(int Offset, QAccessible::TextBoundaryType Boundary, int* Start, int* End) const;
};

}  // namespace textedit::qt
