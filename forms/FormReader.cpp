#include "FormReader.h"

#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "StdCtrls.h"
#include "XPMan.h"

namespace forms {
namespace {

std::map<std::string, ComponentFactory>& Registry() {
  static std::map<std::string, ComponentFactory> registry{
      {"TMemo", [](TComponent* owner) -> TComponent* { return new TMemo(owner); }},
      {"TButton", [](TComponent* owner) -> TComponent* { return new TButton(owner); }},
      {"TXPManifest", [](TComponent* owner) -> TComponent* { return new TXPManifest(owner); }},
  };
  return registry;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw EReadError("Form resource, line " + std::to_string(line) + ": " + what);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

enum class TokenKind : std::uint8_t { Identifier, Integer, String, Symbol, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // identifier, digits, decoded string or the symbol
  int line = 1;
};

void AppendUtf8(std::string& out, long cp) {
  const auto u = static_cast<std::uint32_t>(cp);
  const auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (u < 0x80) {
    byte(u);
  } else if (u < 0x800) {
    byte(0xC0 | (u >> 6)), byte(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    byte(0xE0 | (u >> 12)), byte(0x80 | ((u >> 6) & 0x3F)), byte(0x80 | (u & 0x3F));
  } else {
    byte(0xF0 | (u >> 18)), byte(0x80 | ((u >> 12) & 0x3F));
    byte(0x80 | ((u >> 6) & 0x3F)), byte(0x80 | (u & 0x3F));
  }
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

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
      Fail(line_, "unexpected character " + Quoted(std::string(1, c)));
    }
    return token;
  }

 private:
  static bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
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
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
            Fail(line_, "string not closed");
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
        while (pos_ < text_.size() && IsDigit(text_[pos_]) && code <= 0x10FFFF) {
          code = code * 10 + (text_[pos_++] - '0');
          ++digits;
        }
        if (digits == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          Fail(line_, "invalid character code in string");
        }
        AppendUtf8(out, code);
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

struct Value {
  enum class Kind : std::uint8_t { Integer, String, Identifier, Set } kind = Kind::Integer;
  std::string text;                  // integer digits, string, identifier
  std::vector<std::string> members;  // set
  int line = 1;
};

class Reader {
 public:
  Reader(TForm& form, std::string_view text) : form_(form), lexer_(text) {
    form_.DeclarePublished(published_);
    Advance();
  }

  void ReadRoot() {
    const int line = token_.line;
    ExpectKeyword("object");
    const std::string name = ExpectIdentifier("object name");
    ExpectSymbol(":");
    const std::string class_name = ExpectIdentifier("class name");
    if (class_name != form_.ClassName()) {
      Fail(line,
           "class " + Quoted(class_name) + " is not the form's class " + Quoted(form_.ClassName()));
    }
    form_.Name = name;
    ReadBody(form_);
    if (token_.kind != TokenKind::End) Fail(token_.line, "text after the final \"end\"");
    for (const std::string& field : published_.FieldNames()) {
      if (bound_fields_.count(field) == 0) {
        Fail(end_line_, "field " + Quoted(field) + " has no object in the resource");
      }
    }
  }

 private:
  void Advance() { token_ = lexer_.Next(); }

  bool IsKeyword(const char* word) const {
    return token_.kind == TokenKind::Identifier && token_.text == word;
  }

  void ExpectKeyword(const char* word) {
    if (!IsKeyword(word)) Fail(token_.line, std::string("expected \"") + word + "\"");
    Advance();
  }

  std::string ExpectIdentifier(const char* what) {
    if (token_.kind != TokenKind::Identifier) Fail(token_.line, std::string("expected ") + what);
    std::string text = token_.text;
    Advance();
    return text;
  }

  void ExpectSymbol(const char* symbol) {
    if (token_.kind != TokenKind::Symbol || token_.text != symbol) {
      Fail(token_.line, std::string("expected \"") + symbol + "\"");
    }
    Advance();
  }

  // Properties, then inner objects, then "end".
  void ReadBody(TComponent& component) {
    while (token_.kind == TokenKind::Identifier && !IsKeyword("object") && !IsKeyword("end")) {
      const int line = token_.line;
      std::string property = ExpectIdentifier("property name");
      while (token_.kind == TokenKind::Symbol && token_.text == ".") {
        Advance();
        property.push_back('.');
        property += ExpectIdentifier("property name");
      }
      ExpectSymbol("=");
      Value value = ReadValue();
      value.line = line;  // errors name the property's line
      SetProperty(component, property, value, line);
    }
    while (IsKeyword("object")) ReadChild(component);
    end_line_ = token_.line;
    ExpectKeyword("end");
  }

  void ReadChild(TComponent& parent) {
    const int line = token_.line;
    if (&parent != &form_) Fail(line, Quoted(parent.Name) + " cannot hold components");
    ExpectKeyword("object");
    const std::string name = ExpectIdentifier("object name");
    ExpectSymbol(":");
    const std::string class_name = ExpectIdentifier("class name");
    auto factory = Registry().find(class_name);
    if (factory == Registry().end()) Fail(line, "class " + Quoted(class_name) + " not found");
    if (form_.FindComponent(name) != nullptr) {
      Fail(line, "a component named " + Quoted(name) + " already exists");
    }
    const TPublished::FieldSetter* field = published_.FindField(name);
    if (field == nullptr) Fail(line, "field " + Quoted(name) + " not found");
    TComponent* component = factory->second(&form_);
    component->Name = name;
    if (!(*field)(component)) {
      Fail(line, "field " + Quoted(name) + " is not of class " + Quoted(class_name));
    }
    bound_fields_.insert(name);
    if (auto* control = dynamic_cast<TControl*>(component)) control->Parent = &form_;
    ReadBody(*component);
  }

  Value ReadValue() {
    Value value;
    value.line = token_.line;
    switch (token_.kind) {
      case TokenKind::Integer:
        value.kind = Value::Kind::Integer;
        value.text = token_.text;
        Advance();
        break;
      case TokenKind::String:
        value.kind = Value::Kind::String;
        value.text = token_.text;
        Advance();
        while (token_.kind == TokenKind::Symbol && token_.text == "+") {
          Advance();
          if (token_.kind != TokenKind::String) Fail(token_.line, "expected a string after \"+\"");
          value.text += token_.text;
          Advance();
        }
        break;
      case TokenKind::Identifier:
        value.kind = Value::Kind::Identifier;
        value.text = token_.text;
        Advance();
        break;
      case TokenKind::Symbol:
        if (token_.text == "[") {
          value.kind = Value::Kind::Set;
          Advance();
          while (token_.kind == TokenKind::Identifier) {
            value.members.push_back(token_.text);
            Advance();
            if (token_.kind == TokenKind::Symbol && token_.text == ",") Advance();
          }
          ExpectSymbol("]");
          break;
        }
        [[fallthrough]];
      case TokenKind::End:
        Fail(token_.line, "expected a value");
    }
    return value;
  }

  static int Integer(const Value& v, const std::string& property) {
    if (v.kind != Value::Kind::Integer || v.text.size() > 9) Fail(v.line, BadValue(property));
    return std::stoi(v.text);
  }

  static const std::string& String(const Value& v, const std::string& property) {
    if (v.kind != Value::Kind::String) Fail(v.line, BadValue(property));
    return v.text;
  }

  template <class E>
  static E Enum(const Value& v, const std::string& property,
                std::initializer_list<std::pair<const char*, E>> names) {
    if (v.kind == Value::Kind::Identifier) {
      for (const auto& [name, e] : names) {
        if (v.text == name) return e;
      }
    }
    Fail(v.line, BadValue(property));
  }

  static bool Boolean(const Value& v, const std::string& property) {
    return Enum<bool>(v, property, {{"False", false}, {"True", true}});
  }

  static std::string BadValue(const std::string& property) {
    return "invalid value for property " + Quoted(property);
  }

  static bool SetBounds(TControl& c, const std::string& p, const Value& v) {
    int* target = p == "Left"     ? &c.Left
                  : p == "Top"    ? &c.Top
                  : p == "Width"  ? &c.Width
                  : p == "Height" ? &c.Height
                                  : nullptr;
    if (target == nullptr) return false;
    *target = Integer(v, p);
    return true;
  }

  static bool SetFormProperty(TForm& f, const std::string& p, const Value& v) {
    if (SetBounds(f, p, v)) return true;
    if (p == "Caption") {
      f.Caption = String(v, p);
    } else if (p == "Color") {
      f.Color = Enum<TColor>(v, p, {{"clBtnFace", TColor::clBtnFace}});
    } else if (p == "Font.Charset") {
      f.Font.Charset =
          Enum<TFontCharset>(v, p, {{"DEFAULT_CHARSET", TFontCharset::DEFAULT_CHARSET}});
    } else if (p == "Font.Color") {
      f.Font.Color = Enum<TColor>(v, p, {{"clWindowText", TColor::clWindowText}});
    } else if (p == "Font.Height") {
      f.Font.Height = Integer(v, p);
    } else if (p == "Font.Name") {
      f.Font.Name = String(v, p);
    } else if (p == "Font.Style") {
      if (v.kind != Value::Kind::Set) Fail(v.line, BadValue(p));
      f.Font.Bold = f.Font.Italic = f.Font.Underline = f.Font.StrikeOut = false;
      for (const std::string& style : v.members) {
        bool* flag = style == "fsBold"        ? &f.Font.Bold
                     : style == "fsItalic"    ? &f.Font.Italic
                     : style == "fsUnderline" ? &f.Font.Underline
                     : style == "fsStrikeOut" ? &f.Font.StrikeOut
                                              : nullptr;
        if (flag == nullptr) Fail(v.line, BadValue(p));
        *flag = true;
      }
    } else if (p == "PixelsPerInch") {
      f.PixelsPerInch = Integer(v, p);
      if (f.PixelsPerInch <= 0) Fail(v.line, BadValue(p));
    } else if (p == "TextHeight") {
      f.TextHeight = Integer(v, p);
      if (f.TextHeight <= 0) Fail(v.line, BadValue(p));
    } else if (p == "OldCreateOrder") {
      f.OldCreateOrder = Boolean(v, p);
    } else {
      return false;
    }
    return true;
  }

  bool SetButtonProperty(TButton& b, const std::string& p, const Value& v) {
    if (SetBounds(b, p, v)) return true;
    if (p == "Caption") {
      b.Caption = String(v, p);
    } else if (p == "TabOrder") {
      b.TabOrder = Integer(v, p);
    } else if (p == "OnClick") {
      if (v.kind != Value::Kind::Identifier) Fail(v.line, BadValue(p));
      const std::optional<TNotifyEvent>* method = published_.FindMethod(v.text);
      if (method == nullptr) Fail(v.line, "method " + Quoted(v.text) + " not found");
      if (!method->has_value()) {
        Fail(v.line, "method " + Quoted(v.text) + " is not a TNotifyEvent handler");
      }
      b.OnClick = **method;
    } else {
      return false;
    }
    return true;
  }

  static bool SetMemoProperty(TMemo& m, const std::string& p, const Value& v) {
    if (SetBounds(m, p, v)) return true;
    if (p == "ScrollBars") {
      m.ScrollBars = Enum<TScrollStyle>(v, p,
                                        {{"ssNone", TScrollStyle::ssNone},
                                         {"ssHorizontal", TScrollStyle::ssHorizontal},
                                         {"ssVertical", TScrollStyle::ssVertical},
                                         {"ssBoth", TScrollStyle::ssBoth}});
    } else if (p == "TabOrder") {
      m.TabOrder = Integer(v, p);
    } else {
      return false;
    }
    return true;
  }

  // Its position is the form designer's only; it is checked and dropped.
  static bool SetManifestProperty(const std::string& p, const Value& v) {
    if (p != "Left" && p != "Top") return false;
    Integer(v, p);
    return true;
  }

  void SetProperty(TComponent& c, const std::string& p, const Value& v, int line) {
    bool known = false;
    if (auto* form = dynamic_cast<TForm*>(&c)) {
      known = SetFormProperty(*form, p, v);
    } else if (auto* memo = dynamic_cast<TMemo*>(&c)) {
      known = SetMemoProperty(*memo, p, v);
    } else if (auto* button = dynamic_cast<TButton*>(&c)) {
      known = SetButtonProperty(*button, p, v);
    } else if (dynamic_cast<TXPManifest*>(&c) != nullptr) {
      known = SetManifestProperty(p, v);
    }
    if (!known)
      Fail(line, "property " + Quoted(p) + " not found in class " + Quoted(c.ClassName()));
  }

  TForm& form_;
  Lexer lexer_;
  Token token_;
  TPublished published_;
  std::set<std::string> bound_fields_;
  int end_line_ = 1;
};

}  // namespace

void RegisterClass(const std::string& ClassName, ComponentFactory Factory) {
  Registry()[ClassName] = std::move(Factory);
}

void ReadForm(TForm& Form, std::string_view ResourceText) {
  Reader reader(Form, ResourceText);
  reader.ReadRoot();
}

}  // namespace forms
