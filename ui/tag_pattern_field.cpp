// SPDX-License-Identifier: MIT
#include "tag_pattern_field.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "engine/engine.h"

namespace zav {

// Builds a one-row editor for a file name pattern, with a menu that inserts ready-made tokens at
// the cursor, and keeps a verdict on what it holds. Typing, the menu and SetPattern all change the
// same line edit, whose textChanged signal leads to Check. Check parses the text, writes the
// outcome into the Mistake label and then emits Changed. Pattern reads that label's text to decide
// whether to hand out the pattern or nothing, so the label is state as well as display.
TagPatternField::TagPatternField(QWidget* parent) : QWidget(parent) {
  Label = new QLabel(tr("Nome dai &tag:"), this);
  Edit = new QLineEdit(this);
  Edit->setPlaceholderText(tr("es. %track:2% - %artist% - %title%"));
  Edit->setAccessibleName(tr("Schema del nome dai tag"));
  Edit->setToolTip(
      tr("Vuoto: i nomi vengono dai nomi attuali. Un file senza uno dei tag "
         "richiesti non viene rinominato."));
  Label->setBuddy(Edit);
  Fields = new QToolButton(this);
  Fields->setText(tr("Campi"));
  Fields->setPopupMode(QToolButton::InstantPopup);
  Fields->setFocusPolicy(Qt::StrongFocus);
  Fields->setAccessibleName(tr("Inserisci un campo"));
  // In TagField's order.
  const QString captions[] = {tr("Artista"),
                              tr("Artista dell'album"),
                              tr("Album"),
                              tr("Titolo"),
                              tr("Traccia (2 cifre)"),
                              tr("Disco"),
                              tr("Anno"),
                              tr("Genere"),
                              tr("Data dello scatto"),
                              tr("Ora dello scatto"),
                              tr("Marca della fotocamera"),
                              tr("Modello della fotocamera")};
  auto* menu = new QMenu(Fields);
  // The size of captions comes from its initialisers, not from kTagFieldCount: a new tag field
  // needs its caption at the same index, or this loop reads past the end.
  for (std::size_t f = 0; f < kTagFieldCount; ++f) {
    QString field =
        QString::fromLatin1(kTagFieldNames[f].data(), qsizetype(kTagFieldNames[f].size()));
    if (TagField(f) == TagField::kTrack) field += QStringLiteral(":2");
    const QString token = QLatin1Char('%') + field + QLatin1Char('%');
    // QMenu shows what follows the tab in its shortcut column. The token is captured by value
    // because it dies with this turn of the loop.
    connect(menu->addAction(captions[f] + QLatin1Char('\t') + token), &QAction::triggered, this,
            [this, token] {
              Edit->insert(token);
              Edit->setFocus();
            });
  }
  // The file's own dates, in FileDate's order, and the running number.
  const QString dates[] = {tr("Data di modifica"), tr("Data di creazione"),
                           tr("Data dello scatto, o di modifica")};
  QStringList others;
  for (std::size_t d = 0; d < kFileDateCount; ++d)
    others << QLatin1Char('%') +
                  QString::fromLatin1(kFileDateNames[d].data(),
                                      qsizetype(kFileDateNames[d].size())) +
                  QLatin1Char('%');
  others << QStringLiteral("%n%");
  // Must run parallel to others: the file dates first, then %n%. A fourth file date would shift
  // %n% to index 4 and needs an entry here.
  const QString captions_of_others[] = {dates[0], dates[1], dates[2], tr("Numero progressivo")};
  menu->addSeparator();
  for (qsizetype i = 0; i < others.size(); ++i) {
    const QString token = others[i];
    connect(menu->addAction(captions_of_others[i] + QLatin1Char('\t') + token), &QAction::triggered,
            this, [this, token] {
              Edit->insert(token);
              Edit->setFocus();
            });
  }
  menu->addSeparator();
  connect(menu->addAction(tr("Simbolo di percentuale") + QStringLiteral("\t%%")),
          &QAction::triggered, this, [this] { Edit->insert(QStringLiteral("%%")); });
  Fields->setMenu(menu);
  Mistake = new QLabel(this);
  Mistake->setStyleSheet(QStringLiteral("color: #b00000"));
  Mistake->setWordWrap(true);
  Mistake->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(Label);
  row->addWidget(Edit, 1);
  row->addWidget(Fields);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(row);
  layout->addWidget(Mistake);
  connect(Edit, &QLineEdit::textChanged, this, &TagPatternField::Check);
}

std::string TagPatternField::Pattern() const {
  // Tests the text, not the visibility, since a label in a window not yet shown is not visible
  // either. A caller gets the same empty string for a mistaken pattern and for an empty field.
  if (!Mistake->text().isEmpty()) return {};
  const QByteArray bytes = Edit->text().toUtf8();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void TagPatternField::SetPattern(std::string_view pattern) {
  // Setting the text already shown emits no textChanged, so neither Check nor Changed follows.
  Edit->setText(QString::fromUtf8(pattern.data(), qsizetype(pattern.size())));
}

QString TagPatternField::MistakeText(const TagPatternMistake& mistake) {
  using Kind = TagPatternMistake::Kind;
  const QString piece = QString::fromUtf8(mistake.piece.data(), qsizetype(mistake.piece.size()));
  const QString field = QLatin1Char('%') + piece + QLatin1Char('%');
  switch (mistake.kind) {
    case Kind::kUnclosed:
      return tr(
          "Schema non valido: un % senza il % che lo chiude (%% per il simbolo di "
          "percentuale).");
    case Kind::kBadWidth:
      return tr("Schema non valido: in %1 la larghezza non è una cifra da 1 a 9.").arg(field);
    case Kind::kUnknownField:
      return tr("Schema non valido: %1 non è un campo (li elenca \"Campi\").").arg(field);
    case Kind::kWidthNotNumber:
      // arg() replaces only numbered markers such as %1, so the literal %track:2% survives.
      return tr("Schema non valido: solo traccia, disco e n prendono una larghezza, come "
                "%track:2%; \"%1\" no.")
          .arg(piece);
    case Kind::kBadDateFormat:
      return tr("Schema non valido: il formato della data in %1 non contiene nessuno di YYYY, "
                "YY, MM, DD, hh, mm, ss.")
          .arg(field);
    // Every refused kind needs a text above: with an empty one, Pattern would take the mistake for
    // a valid pattern.
    case Kind::kNone:
      break;
  }
  return {};
}

void TagPatternField::Check() {
  const QByteArray bytes = Edit->text().toUtf8();
  // Only the verdict is used; the parsed form is dropped, as Pattern hands out the text itself.
  TagPattern pattern;
  TagPatternMistake mistake;
  const bool valid = ParseTagPattern(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     pattern, mistake);
  // Set before Changed is emitted, so that a listener calling Pattern gets the verdict on the new
  // text.
  Mistake->setText(valid ? QString() : MistakeText(mistake));
  Mistake->setVisible(!valid);
  emit Changed();
}

}  // namespace zav
