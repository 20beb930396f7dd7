object Form1: TForm1
  Left = 269
  Top = 196
  Width = 793
  Height = 593
  Caption = 'Kelto Textkonverter'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Memo1: TMemo
    Left = 0
    Top = 0
    Width = 785
    Height = 441
    ScrollBars = ssVertical
    TabOrder = 0
  end
  object Button1: TButton
    Left = 168
    Top = 496
    Width = 169
    Height = 25
    Caption = 'Text zu Kelto-Text konvertieren'
    TabOrder = 1
    OnClick = Button1Click
  end
  object Button2: TButton
    Left = 392
    Top = 496
    Width = 169
    Height = 25
    Caption = 'Kelto-Text zu Text konvertieren'
    TabOrder = 2
    OnClick = Button2Click
  end
  object XPManifest1: TXPManifest
    Left = 16
    Top = 480
  end
end
