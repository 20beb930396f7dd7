/*
 * Parses the text of a form resource and builds the components it describes under an existing
 * root. The lexer delivers tokens on demand; the reader, a recursive-descent parser with one token
 * of lookahead, creates components through the class registry, binds them to the root's published
 * fields and hands over each property as soon as it is parsed. Nothing is rolled back: after an
 * EReadError the root keeps the properties and components read so far.
 */
#include "FormReader.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Wtf8.h"

namespace forms {
namespace {

[[noreturn]] void Fail(int line, const std::string& what) { throw EReadError(line, what); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

enum class TokenKind : std::uint8_t { Identifier, Integer, String, Symbol, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // identifier, digits, decoded string or the symbol
  int line = 1;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // At the end of the text pos_ stays put, so further calls keep returning End. A minus sign
  // counts only directly before a digit: "-12" is one Integer token, "- 12" an unexpected
  // character.
  Token Next() {
    SkipSpace();
    Token token;
    token.line = line_;
    if (pos_ >= text_.size()) return token;
    const char c = text_[pos_];
    if (IsIdentStart(c)) {
      token.kind = TokenKind::Identifier;
      while (pos_ < text_.size() && (IsIdentStart(text_[pos_]) || IsDigit(text_[pos_]))) {
        token.text.push_back(text_[pos_++]);
      }
    } else if (IsDigit(c) || (c == '-' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
      token.kind = TokenKind::Integer;
      token.text.push_back(text_[pos_++]);
      while (pos_ < text_.size() && IsDigit(text_[pos_])) token.text.push_back(text_[pos_++]);
    } else if (c == '\'' || c == '#') {
      token.kind = TokenKind::String;
      ReadString(token.text);
    } else if (std::string_view("=:.[],+").find(c) != std::string_view::npos) {
      token.kind = TokenKind::Symbol;
      token.text.push_back(text_[pos_++]);
    } else {
      Fail(line_, "unerwartetes Zeichen " + Quoted(std::string(1, c)));
    }
    return token;
  }

 private:
  static bool IsIdentStart(char c) {
    // The cast matters because std::isalpha is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Only the line feed counts, so CR LF is one line. No other place needs to count, as a
      // string may not contain a raw line break.
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++pos_;
    }
  }

  // 'quoted' pieces ('' is a quote) and #code pieces, written together.
  void ReadString(std::string& out) {
    // For example, 'It''s'#13#10'ok' becomes one token: It's, CR, LF, ok. Any other character ends
    // the string, a space included; pieces set apart need the "+" that ReadValue handles.
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
            Fail(line_, "Zeichenkette nicht abgeschlossen");
          }
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              out.push_back('\'');
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out.push_back(text_[pos_++]);
        }
      } else if (text_[pos_] == '#') {
        ++pos_;
        long code = 0;
        std::size_t digits = 0;
        // Stopping once code passes 0x10FFFF (1114111) keeps it at 11141119 or less, so a long row
        // of digits cannot overflow even a 32-bit long.
        while (pos_ < text_.size() && IsDigit(text_[pos_]) && code <= 0x10FFFF) {
          code = code * 10 + (text_[pos_++] - '0');
          ++digits;
        }
        // Surrogates are refused, so a character above 0xFFFF needs its full code, such as
        // #128512, and not a pair of UTF-16 codes.
        if (digits == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          Fail(line_, "ung\xC3\xBCltiger Zeichencode in einer Zeichenkette");
        }
        AppendUtf8(out, static_cast<char32_t>(code));
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

class Reader {
 public:
  // The tables must be filled before parsing, since children and events are looked up in them.
  // Advance loads the first token; from here on token_ is the next one not yet consumed, which the
  // parsing methods rely on.
  Reader(TComponent& root, std::string_view text) : root_(root), lexer_(text) {
    root_.DeclarePublished(published_);
    Advance();
  }

  void ReadRoot() {
    const int line = token_.line;
    ExpectKeyword("object");
    const std::string name = ExpectIdentifier("Objektname");
    ExpectSymbol(":");
    const std::string class_name = ExpectIdentifier("Klassenname");
    if (class_name != root_.ClassName()) {
      Fail(line, "Klasse " + Quoted(class_name) + " ist nicht die Klasse des Formulars " +
                     Quoted(root_.ClassName()));
    }
    root_.Name = name;
    ReadBody(root_);
    if (token_.kind != TokenKind::End) Fail(token_.line, "Text nach dem letzten \"end\"");
    // A published field without an object would leave the form with a pointer nobody set, so it is
    // an error. end_line_ is the line of the root's own "end" here, because its body finishes
    // last.
    for (const std::string& field : published_.FieldNames()) {
      if (bound_fields_.count(field) == 0) {
        Fail(end_line_, "Feld " + Quoted(field) + " hat kein Objekt in der Ressource");
      }
    }
  }

 private:
  void Advance() { token_ = lexer_.Next(); }

  bool IsKeyword(const char* word) const {
    return token_.kind == TokenKind::Identifier && token_.text == word;
  }

  void ExpectKeyword(const char* word) {
    if (!IsKeyword(word)) Fail(token_.line, Quoted(word) + " erwartet");
    Advance();
  }

  std::string ExpectIdentifier(const char* what) {
    if (token_.kind != TokenKind::Identifier) Fail(token_.line, std::string(what) + " erwartet");
    std::string text = token_.text;
    Advance();
    return text;
  }

  void ExpectSymbol(const char* symbol) {
    if (token_.kind != TokenKind::Symbol || token_.text != symbol) {
      Fail(token_.line, Quoted(symbol) + " erwartet");
    }
    Advance();
  }

  // Properties, then inner objects, then "end".
  void ReadBody(TComponent& component) {
    // The lexer knows no keywords, so "object" and "end" have to be excluded here. The comparison
    // is case-sensitive: "End" would be read as a property name.
    while (token_.kind == TokenKind::Identifier && !IsKeyword("object") && !IsKeyword("end")) {
      const int line = token_.line;
      std::string property = ExpectIdentifier("Eigenschaftsname");
      // A dotted name arrives as separate tokens and is joined again, giving "Font.Height" for the
      // component to compare.
      while (token_.kind == TokenKind::Symbol && token_.text == ".") {
        Advance();
        property.push_back('.');
        property += ExpectIdentifier("Eigenschaftsname");
      }
      ExpectSymbol("=");
      TPropertyValue value = ReadValue();
      value.Property = property;
      value.Line = line;  // errors name the property's line
      // The table lives only as long as this reader, so a component may use the pointer during
      // ReadProperty but must not keep it.
      value.Methods = &published_;
      if (!component.ReadProperty(value)) {
        Fail(line, "Eigenschaft " + Quoted(property) + " gibt es in der Klasse " +
                       Quoted(component.ClassName()) + " nicht");
      }
    }
    while (IsKeyword("object")) ReadChild(component);
    // Noted before ExpectKeyword moves past the token.
    end_line_ = token_.line;
    ExpectKeyword("end");
  }

  void ReadChild(TComponent& parent) {
    const int line = token_.line;
    // ReadBody calls this for children as well; the test ends the nesting there, so components
    // form a flat list below the root.
    if (&parent != &root_) Fail(line, Quoted(parent.Name) + " kann keine Komponenten enthalten");
    ExpectKeyword("object");
    const std::string name = ExpectIdentifier("Objektname");
    ExpectSymbol(":");
    const std::string class_name = ExpectIdentifier("Klassenname");
    const ComponentFactory* factory = FindClass(class_name);
    if (factory == nullptr) Fail(line, "Klasse " + Quoted(class_name) + " nicht gefunden");
    // The name checks come before the factory call, so a duplicate or unpublished name creates
    // nothing.
    if (root_.FindComponent(name) != nullptr) {
      Fail(line, "Eine Komponente namens " + Quoted(name) + " gibt es schon");
    }
    const TPublished::FieldSetter* field = published_.FindField(name);
    if (field == nullptr) Fail(line, "Feld " + Quoted(name) + " nicht gefunden");
    // With a factory from the RegisterClass template, the root owns the component from its
    // constructor on and frees it even if a later step throws.
    TComponent* component = (*factory)(&root_);
    component->Name = name;
    // The setter casts dynamically: a field of a base class type takes a derived component, and on
    // a mismatch the field keeps its old value.
    if (!(*field)(component)) {
      Fail(line, "Feld " + Quoted(name) + " ist nicht von der Klasse " + Quoted(class_name));
    }
    bound_fields_.insert(name);
    ReadBody(*component);
  }

  TPropertyValue ReadValue() {
    using TKind = TPropertyValue::TKind;
    TPropertyValue value;
    switch (token_.kind) {
      case TokenKind::Integer:
        value.Kind = TKind::Integer;
        value.Text = token_.text;
        Advance();
        break;
      case TokenKind::String:
        value.Kind = TKind::String;
        value.Text = token_.text;
        Advance();
        // Joins pieces that may stand on separate lines: 'ab' + 'cd' becomes abcd in a single
        // value.
        while (token_.kind == TokenKind::Symbol && token_.text == "+") {
          Advance();
          if (token_.kind != TokenKind::String)
            Fail(token_.line, "Zeichenkette nach \"+\" erwartet");
          value.Text += token_.text;
          Advance();
        }
        break;
      case TokenKind::Identifier:
        value.Kind = TKind::Identifier;
        value.Text = token_.text;
        Advance();
        break;
      case TokenKind::Symbol:
        if (token_.text == "[") {
          value.Kind = TKind::Set;
          Advance();
          // "[]" gives an empty list. A comma is skipped where it stands but not required, and
          // members keep their order.
          while (token_.kind == TokenKind::Identifier) {
            value.Members.push_back(token_.text);
            Advance();
            if (token_.kind == TokenKind::Symbol && token_.text == ",") Advance();
          }
          ExpectSymbol("]");
          break;
        }
        // A symbol other than "[" cannot start a value and shares the error of the end of the
        // text.
        [[fallthrough]];
      case TokenKind::End:
        Fail(token_.line, "Wert erwartet");
    }
    return value;
  }

  TComponent& root_;
  Lexer lexer_;
  Token token_;
  TPublished published_;
  std::set<std::string> bound_fields_;
  int end_line_ = 1;
};

}  // namespace

void ReadForm(TComponent& Root, std::string_view ResourceText) {
  // The text is viewed, not copied, so it must stay alive during the call. Bound handlers are
  // copies and survive the reader.
  Reader reader(Root, ResourceText);
  reader.ReadRoot();
}

}  // namespace forms
