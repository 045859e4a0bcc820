<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Application</name>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>原因不明のエラー</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>AudioOutput</name>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
</context>
<context>
    <name>Autostart</name>
    <message>
        <source>&apos;%1&apos; を削除できません</source>
        <translation>Cannot delete &apos;%1&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; に書き込めません</source>
        <translation>Cannot write to &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>使い方: zuvola [オプション] [ファイル...]
MIDI ファイルを BGM としてタスクトレイから再生します。

オプション:
  -h, --help        この説明を表示して終了する
  -v, --version     バージョンを表示して終了する
  --new-instance    起動中の Zuvola があっても、もうひとつ起動する

ファイル:
  リストに加えて、最初のファイルをすぐに再生する MIDI ファイル。
  Zuvola がすでに起動しているときは、そちらに渡します。
</source>
        <translation>Usage: zuvola [options] [files...]
Plays MIDI files as background music from the system tray.

Options:
  -h, --help        Show this help and exit
  -v, --version     Show the version and exit
  --new-instance    Start another copy even if Zuvola is already running

Files:
  MIDI files to add to the list; the first one plays at once.
  If Zuvola is already running, they are handed to it.
</translation>
    </message>
    <message>
        <source>オプションの使い方が正しくありません</source>
        <translation>Invalid use of an option</translation>
    </message>
    <message>
        <source>オプション「%1」はありません</source>
        <translation>Unknown option &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>Exception</name>
    <message>
        <source>リストのインデックスが範囲を超えています (%1)</source>
        <translation>List index out of bounds (%1)</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません</source>
        <translation>No space left on the disk</translation>
    </message>
    <message>
        <source>ディスクの使用量の上限を超えています</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>ディスクの読み書きに失敗しました</source>
        <translation>Disk input/output error</translation>
    </message>
    <message>
        <source>見つかりません</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>パスの途中にフォルダではないものがあります</source>
        <translation>A part of the path is not a folder</translation>
    </message>
    <message>
        <source>フォルダです</source>
        <translation>Is a folder</translation>
    </message>
    <message>
        <source>パスが長すぎます</source>
        <translation>Path too long</translation>
    </message>
    <message>
        <source>開いているファイルが多すぎます</source>
        <translation>Too many open files</translation>
    </message>
</context>
<context>
    <name>LoudnessMeter</name>
    <message>
        <source>%1: 曲の音量の測定結果を保存できません</source>
        <translation>%1: The measured loudness of songs cannot be kept</translation>
    </message>
</context>
<context>
    <name>MciText</name>
    <message>
        <source>MCI デバイスがありません</source>
        <translation>No song is open</translation>
    </message>
    <message>
        <source>原因不明のエラー</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>このファイルの種類を再生できる MCI デバイスがありません。拡張子を確認してください</source>
        <translation>This kind of file cannot be played. Check the file name extension</translation>
    </message>
    <message>
        <source>指定されたファイルが見つかりません。パスとファイル名を確認してください</source>
        <translation>The file cannot be found. Check the path and the file name</translation>
    </message>
    <message>
        <source>ファイルを読み込めません。ファイルのアクセス権を確認してください</source>
        <translation>The file cannot be read. Check the file&apos;s permissions</translation>
    </message>
    <message>
        <source>このファイルは標準 MIDI ファイルではないため、再生できません</source>
        <translation>This file cannot be played because it is not a Standard MIDI File</translation>
    </message>
    <message>
        <source>MIDI ファイルが壊れているため、再生できません</source>
        <translation>This MIDI file cannot be played because it is damaged</translation>
    </message>
    <message>
        <source>この MIDI ファイルはトラックが多すぎる (%1 個) ため、再生できません。再生できるのは %2 個までです</source>
        <translation>This MIDI file cannot be played because it has too many tracks (%1). At most %2 can be played</translation>
    </message>
    <message>
        <source>この MIDI ファイルの時間形式 (SMPTE) には対応していないため、再生できません</source>
        <translation>This MIDI file cannot be played because its time format (SMPTE) is not supported</translation>
    </message>
    <message>
        <source>サウンドフォント「%1」を読み込めないため、MIDI を再生できません</source>
        <translation>MIDI cannot be played because the SoundFont &quot;%1&quot; cannot be loaded</translation>
    </message>
    <message>
        <source>サウンドフォント「%1」を読み込めないため、これまでのサウンドフォントを使い続けます</source>
        <translation>The SoundFont &quot;%1&quot; cannot be loaded, so the previous SoundFont stays in use</translation>
    </message>
    <message>
        <source>サウンドフォント「%1」が見つからないため、代わりにシステムの既定のサウンドフォントを使います</source>
        <translation>The SoundFont &quot;%1&quot; cannot be found, so the system&apos;s default SoundFont is used instead</translation>
    </message>
    <message>
        <source>サウンドフォント「%1」が見つからないため、MIDI を再生できません</source>
        <translation>MIDI cannot be played because the SoundFont &quot;%1&quot; cannot be found</translation>
    </message>
    <message>
        <source>オーディオ出力「%1」を開始できません。サウンドの設定を確認してください</source>
        <translation>The audio output &quot;%1&quot; cannot be started. Check the sound settings</translation>
    </message>
</context>
<context>
    <name>MprisPlayer</name>
    <message>
        <source>file: の絶対パスではありません: %1</source>
        <translation>Not an absolute file: URI: %1</translation>
    </message>
</context>
<context>
    <name>RegFile</name>
    <message>
        <source>%1 行目: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>引用符 (&quot;) がありません</source>
        <translation>Missing quotation mark (&quot;)</translation>
    </message>
    <message>
        <source>文字列が閉じられていません</source>
        <translation>Unterminated string</translation>
    </message>
    <message>
        <source>行の続きの書き方が正しくありません</source>
        <translation>Invalid line continuation</translation>
    </message>
    <message>
        <source>16 進数の並びが正しくありません</source>
        <translation>Invalid sequence of hexadecimal bytes</translation>
    </message>
    <message>
        <source>16 進数のバイトが正しくありません</source>
        <translation>Invalid hexadecimal byte</translation>
    </message>
    <message>
        <source>レジストリ ファイルではありません</source>
        <translation>Not a registry file</translation>
    </message>
    <message>
        <source>キーの行が正しくありません</source>
        <translation>Invalid key line</translation>
    </message>
    <message>
        <source>キーの削除には対応していません</source>
        <translation>Deleting keys is not supported</translation>
    </message>
    <message>
        <source>キーの名前が長すぎるか、階層が深すぎます</source>
        <translation>Key name too long or nested too deep</translation>
    </message>
    <message>
        <source>キーの外に値があります</source>
        <translation>Value outside of any key</translation>
    </message>
    <message>
        <source>「=」がありません</source>
        <translation>Missing &quot;=&quot;</translation>
    </message>
    <message>
        <source>dword 値が正しくありません</source>
        <translation>Invalid dword value</translation>
    </message>
    <message>
        <source>値の型が正しくありません</source>
        <translation>Invalid value type</translation>
    </message>
    <message>
        <source>「:」がありません</source>
        <translation>Missing &quot;:&quot;</translation>
    </message>
    <message>
        <source>値が正しくありません</source>
        <translation>Invalid value</translation>
    </message>
    <message>
        <source>値の後ろに余分な文字があります</source>
        <translation>Extra characters after the value</translation>
    </message>
</context>
<context>
    <name>RegistryStore</name>
    <message>
        <source>設定ファイル %1 が壊れていたため読み込めませんでした (%2)。このファイルは %3 として残し、設定を初期状態に戻します。</source>
        <translation>The settings file %1 is damaged and could not be read (%2). It is kept as %3, and the settings are reset to their defaults.</translation>
    </message>
    <message>
        <source>%1 に書き込めません (%2)</source>
        <translation>Cannot write to %1 (%2)</translation>
    </message>
</context>
<context>
    <name>ShellBrowse</name>
    <message>
        <source>フォルダの参照</source>
        <translation>Browse for Folder</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SynthEngine</name>
    <message>
        <source>サウンドフォントを読み込んでいるところです。しばらくしてからもう一度選んでください</source>
        <translation>A SoundFont is still loading. Choose again in a moment</translation>
    </message>
</context>
<context>
    <name>SynthSettings</name>
    <message>
        <source>設定を保存できませんでした</source>
        <translation>The settings could not be saved</translation>
    </message>
</context>
<context>
    <name>TABOUTBOX</name>
    <message>
        <source>ZUVOLA について</source>
        <translation>About ZUVOLA</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 Zuvola の開発者たち</source>
        <translation>Copyright (C) 2026 the Zuvola developers</translation>
    </message>
    <message>
        <source>連絡先/最新版入手先</source>
        <translation>Contact / Latest Version</translation>
    </message>
    <message>
        <source>ご連絡: https://zuvola.github.io/</source>
        <translation>Contact: https://zuvola.github.io/</translation>
    </message>
    <message>
        <source>最新版: https://zuvola.github.io/</source>
        <translation>Latest version: https://zuvola.github.io/</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>表示されているウィンドウをモーダルにすることはできません</source>
        <translation>A visible window cannot be made modal</translation>
    </message>
</context>
<context>
    <name>TRegIniFile</name>
    <message>
        <source>&apos;%1&apos; の設定に失敗しました: %2</source>
        <translation>Cannot set &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; のデータ型が不正です</source>
        <translation>&apos;%1&apos; has the wrong data type</translation>
    </message>
    <message>
        <source>&apos;%1&apos; の設定に失敗しました</source>
        <translation>Cannot set &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>TSoundDlg</name>
    <message>
        <source>音源の設定</source>
        <translation>Sound Settings</translation>
    </message>
    <message>
        <source>サウンドフォント</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>参照(&amp;B)...</source>
        <translation>&amp;Browse…</translation>
    </message>
    <message>
        <source>出力</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>ループする曲</source>
        <translation>Songs with a Loop</translation>
    </message>
    <message>
        <source>ループの回数(&amp;L)</source>
        <translation>&amp;Loop count</translation>
    </message>
    <message>
        <source>フェードアウト(&amp;F)</source>
        <translation>&amp;Fade-out</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>システムの既定 (%1)</source>
        <translation>System default (%1)</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>none</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>使用中: %1</source>
        <translation>In use: %1</translation>
    </message>
    <message>
        <source>サウンドフォント(*.sf2;*.sf3)|*.sf2;*.sf3</source>
        <translation>SoundFonts (*.sf2;*.sf3)|*.sf2;*.sf3</translation>
    </message>
    <message>
        <source>読み込んでいます...</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>見つかりません。%1 を使っています</source>
        <translation>Not found. Using %1</translation>
    </message>
    <message>
        <source>音量をそろえる</source>
        <translation>Even out loudness</translation>
    </message>
</context>
<context>
    <name>TTaskBar</name>
    <message>
        <source>原因不明のエラー</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>TZUVOLAMAIN</name>
    <message>
        <source>&#x3000;プレイヤー </source>
        <translation> Player </translation>
    </message>
    <message>
        <source>再生中のBGM </source>
        <translation>Now playing</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>リピート</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>&#x3000;設定&#x3000;</source>
        <translation> Settings </translation>
    </message>
    <message>
        <source>ディレクトリ</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>演奏するファイルのリスト</source>
        <translation>Files to play</translation>
    </message>
    <message>
        <source>mid ファイルのあるディレクトリを指定する</source>
        <translation>Play the .mid files of a folder</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>起動したときに自動的に再生を始める</source>
        <translation>Start playing when Zuvola starts</translation>
    </message>
    <message>
        <source>起動時にアイコン化する</source>
        <translation>Start in the tray</translation>
    </message>
    <message>
        <source>サブディレクトリの中も検索する</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>リストをソートする(&amp;S)</source>
        <translation>&amp;Sort List</translation>
    </message>
    <message>
        <source>終了(&amp;C)</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>音源の設定(&amp;O)...</source>
        <translation>S&amp;ound Settings…</translation>
    </message>
    <message>
        <source>ログイン時に起動する(&amp;L)</source>
        <translation>Start at &amp;Login</translation>
    </message>
    <message>
        <source>目次(&amp;I)</source>
        <translation>&amp;Contents</translation>
    </message>
    <message>
        <source>ヘルプの使い方(&amp;H)</source>
        <translation>&amp;How to Use Help</translation>
    </message>
    <message>
        <source>ZUVOLA について(&amp;A)</source>
        <translation>&amp;About ZUVOLA</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>設定(&amp;P)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>リピートする</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>別の曲を再生する</source>
        <translation>Play Another Song</translation>
    </message>
    <message>
        <source>ソートする(&amp;S)</source>
        <translation>&amp;Sort</translation>
    </message>
    <message>
        <source>標準MIDIファイル(*.mid)|*.mid</source>
        <translation>Standard MIDI files (*.mid)|*.mid</translation>
    </message>
    <message>
        <source>mid ファイルのあるディレクトリを指定してください</source>
        <translation>Choose the folder with the .mid files</translation>
    </message>
    <message>
        <source>原因不明のエラー</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>(停止中)</source>
        <translation> (stopped)</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>

設定を保存しないで終了しますか？</source>
        <translation>

Quit without saving the settings?</translation>
    </message>
    <message>
        <source>再生できる曲がありません。
</source>
        <translation>No song can be played.
</translation>
    </message>
    <message>
        <source>再生できない曲を飛ばしました。
</source>
        <translation>Songs that cannot be played were skipped.
</translation>
    </message>
    <message>
        <source>&quot; は MIDファイルではありません。</source>
        <translation>&quot; is not a MIDI file.</translation>
    </message>
    <message>
        <source>演奏するファイルのリストが空です。「追加」で mid ファイルをリストに加えてください</source>
        <translation>The list of files to play is empty. Add .mid files to it with Add</translation>
    </message>
    <message>
        <source>ディレクトリが指定されていません。mid ファイルのあるディレクトリを指定してください</source>
        <translation>No folder is given. Choose the folder with the .mid files</translation>
    </message>
    <message>
        <source>ディレクトリ %1 がありません。mid ファイルのあるディレクトリを指定してください</source>
        <translation>The folder %1 does not exist. Choose the folder with the .mid files</translation>
    </message>
    <message>
        <source>ディレクトリ %1 には mid ファイルがありません</source>
        <translation>The folder %1 holds no .mid files</translation>
    </message>
    <message>
        <source>。その中のディレクトリも探すときは、「サブディレクトリの中も検索する」をチェックしてください</source>
        <translation>. To look in the folders inside it too, check Include subfolders</translation>
    </message>
</context>
<context>
    <name>WinHelp</name>
    <message>
        <source>&lt;h1&gt;ヘルプの使い方&lt;/h1&gt;
&lt;p&gt;このウィンドウには、プログラムのヘルプが表示されます。&lt;/p&gt;
&lt;ul&gt;
&lt;li&gt;青い文字で書かれた項目をクリックすると、その説明に移ります。&lt;/li&gt;
&lt;li&gt;前の項目に戻るには、Alt+← を押します。次の項目に進むには Alt+→ を押します。&lt;/li&gt;
&lt;li&gt;ページの中を上下に動かすには、スクロールバーか PageUp / PageDown キーを使います。&lt;/li&gt;
&lt;li&gt;文字を選んで Ctrl+C を押すと、その文字をコピーできます。&lt;/li&gt;
&lt;li&gt;ヘルプを閉じるには、ウィンドウの閉じるボタンを押します。&lt;/li&gt;
&lt;/ul&gt;</source>
        <translation>&lt;h1&gt;How to Use Help&lt;/h1&gt;
&lt;p&gt;This window shows the program&apos;s help.&lt;/p&gt;
&lt;ul&gt;
&lt;li&gt;Click a topic in blue to go to it.&lt;/li&gt;
&lt;li&gt;Press Alt+← to go back to the previous topic and Alt+→ to go forward again.&lt;/li&gt;
&lt;li&gt;Use the scroll bar or the Page Up and Page Down keys to move through a page.&lt;/li&gt;
&lt;li&gt;Select text and press Ctrl+C to copy it.&lt;/li&gt;
&lt;li&gt;Close the help with the window&apos;s close button.&lt;/li&gt;
&lt;/ul&gt;</translation>
    </message>
    <message>
        <source>ヘルプ ファイル %1 が見つからないか、開けません。</source>
        <translation>The help file %1 is missing or cannot be opened.</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>ヘルプ - %1</source>
        <translation>Help - %1</translation>
    </message>
    <message>
        <source>ヘルプの使い方</source>
        <translation>How to Use Help</translation>
    </message>
</context>
</TS>
