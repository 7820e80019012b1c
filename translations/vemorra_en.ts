<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AcmFormatChooser</name>
    <message>
        <source>格式:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>属性:</source>
        <translation>Attributes:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CaptureDeviceList</name>
    <message>
        <source> (默认)</source>
        <translation> (default)</translation>
    </message>
    <message>
        <source>麦克风和系统声音</source>
        <translation>Microphone and system sound</translation>
    </message>
    <message>
        <source>没有找到录音设备</source>
        <translation>No capture device found</translation>
    </message>
    <message>
        <source> (未连接)</source>
        <translation> (not connected)</translation>
    </message>
</context>
<context>
    <name>ContainerSettingDialog</name>
    <message>
        <source> 设置</source>
        <translation> settings</translation>
    </message>
    <message>
        <source>范围 %1–%2,默认 %3。</source>
        <translation>Range %1–%2, default %3.</translation>
    </message>
    <message>
        <source>压缩级别</source>
        <translation>Compression level</translation>
    </message>
    <message>
        <source>比特率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>质量</source>
        <translation>Quality</translation>
    </message>
</context>
<context>
    <name>ContainerTypes</name>
    <message>
        <source>无损</source>
        <translation>lossless</translation>
    </message>
    <message>
        <source>质量 %1</source>
        <translation>quality %1</translation>
    </message>
</context>
<context>
    <name>DesktopCommands</name>
    <message>
        <source>找不到可以显示帮助文件的程序。帮助文件在:
</source>
        <translation>No program here shows the help document. It is at:
</translation>
    </message>
    <message>
        <source>无法打开帮助文件:
</source>
        <translation>Couldn&apos;t open the help document:
</translation>
    </message>
    <message>
        <source>找不到帮助文件 </source>
        <translation>The help document </translation>
    </message>
    <message>
        <source>，已查找:</source>
        <translation> was not found; looked in:</translation>
    </message>
    <message>
        <source>无法启动声音设置程序 </source>
        <translation>Couldn&apos;t start the sound settings program </translation>
    </message>
    <message>
        <source>。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>无法打开支持网站:
</source>
        <translation>Couldn&apos;t open the support site:
</translation>
    </message>
    <message>
        <source>找到了 alsamixer，但没有可以运行它的终端程序。请安装 pavucontrol、gnome-control-center，或者终端程序 xterm、konsole、gnome-terminal、xfce4-terminal 之一。</source>
        <translation>alsamixer is here, but no terminal program to run it in. Install pavucontrol, gnome-control-center, or one of the terminal programs xterm, konsole, gnome-terminal, xfce4-terminal.</translation>
    </message>
    <message>
        <source>找不到声音设置程序。请安装 pavucontrol、gnome-control-center 或 alsamixer。</source>
        <translation>No sound settings program found. Install pavucontrol, gnome-control-center or alsamixer.</translation>
    </message>
    <message>
        <source>找不到声音设置程序，也没有终端程序。请安装 pavucontrol、gnome-control-center，或者 alsamixer 和终端程序(例如 xterm)。</source>
        <translation>No sound settings program and no terminal program found. Install pavucontrol, gnome-control-center, or alsamixer and a terminal program (xterm, for instance).</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>输出文件已存在,要覆盖吗?</source>
        <translation>The output file exists. Replace it?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>停止录音</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开始录音</source>
        <translation>Record</translation>
    </message>
</context>
<context>
    <name>Form1Layout</name>
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>设备:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>线路:</source>
        <translation>Line:</translation>
    </message>
    <message>
        <source>声音:</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>取样:</source>
        <translation>Rate:</translation>
    </message>
    <message>
        <source>立体声</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>格式:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>左声道:</source>
        <translation>Left:</translation>
    </message>
    <message>
        <source>右声道:</source>
        <translation>Right:</translation>
    </message>
    <message>
        <source>特效/滤镜</source>
        <translation>Effects/filters</translation>
    </message>
    <message>
        <source>回声</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>周相移动</source>
        <translation>Phase shift</translation>
    </message>
    <message>
        <source>放大器</source>
        <translation>Amplifier</translation>
    </message>
    <message>
        <source>均衡器</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>录音</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>多媒体属性</source>
        <translation>Sound settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>支持网站</source>
        <translation>Support site</translation>
    </message>
    <message>
        <source>&amp;显示</source>
        <translation>&amp;Show</translation>
    </message>
    <message>
        <source>&amp;帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;退出</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>开始录音</source>
        <translation>Record</translation>
    </message>
</context>
<context>
    <name>HandsFree</name>
    <message>
        <source>自动命名</source>
        <translation>Automatic names</translation>
    </message>
    <message>
        <source>定时录音…</source>
        <translation>Timer…</translation>
    </message>
    <message>
        <source>声控录音…</source>
        <translation>Voice activation…</translation>
    </message>
    <message>
        <source>等待声音…</source>
        <translation>Waiting for sound…</translation>
    </message>
    <message>
        <source> 剩余 </source>
        <translation> left </translation>
    </message>
</context>
<context>
    <name>HelpFiles</name>
    <message>
        <source>help.html</source>
        <translation>help.en.html</translation>
    </message>
    <message>
        <source>帮助.html</source>
        <translation>help.en.html</translation>
    </message>
</context>
<context>
    <name>LanguageMenu</name>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>OkCancelButtons</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>OutputSelection</name>
    <message>
        <source>选择声音输出格式</source>
        <translation>Choose the output format</translation>
    </message>
</context>
<context>
    <name>RecordTimer</name>
    <message>
        <source>将于 %1 开始</source>
        <translation>Starts at %1</translation>
    </message>
    <message>
        <source>还有 </source>
        <translation>In </translation>
    </message>
</context>
<context>
    <name>RecordTimerDialog</name>
    <message>
        <source>定时录音</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>开始时间:</source>
        <translation>Start at:</translation>
    </message>
    <message>
        <source>录音时长:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>开始时间已过则为明天。
时长按录下的声音计算。</source>
        <translation>A start time that has passed means tomorrow.
The length counts the recorded sound.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消定时</source>
        <translation>Cancel timer</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>RecordingWatch</name>
    <message>
        <source> 设备无响应</source>
        <translation> device not responding</translation>
    </message>
    <message>
        <source> (剩余空间约 %1 分钟)</source>
        <translation> (room for about %1 min)</translation>
    </message>
    <message>
        <source> 无响应</source>
        <translation> no input</translation>
    </message>
    <message>
        <source> (空间余%1分钟)</source>
        <translation> (~%1 min left)</translation>
    </message>
</context>
<context>
    <name>RememberSettings</name>
    <message>
        <source>记住设置</source>
        <translation>Remember settings</translation>
    </message>
</context>
<context>
    <name>SecondSourceChoice</name>
    <message>
        <source>第二个音源…</source>
        <translation>Second source…</translation>
    </message>
    <message>
        <source> (已断开)</source>
        <translation> (disconnected)</translation>
    </message>
    <message>
        <source>(断开)</source>
        <translation>(off)</translation>
    </message>
</context>
<context>
    <name>SecondSourceDialog</name>
    <message>
        <source>第二个音源</source>
        <translation>Second source</translation>
    </message>
    <message>
        <source>(无)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>混合</source>
        <translation>Mixed</translation>
    </message>
    <message>
        <source>第一个在左声道, 第二个在右声道</source>
        <translation>First left, second right</translation>
    </message>
    <message>
        <source>两个文件</source>
        <translation>Two files</translation>
    </message>
    <message>
        <source>第二个音源:</source>
        <translation>Second source:</translation>
    </message>
    <message>
        <source>方式:</source>
        <translation>Layout:</translation>
    </message>
    <message>
        <source>第一个音源电平:</source>
        <translation>First source&apos;s level:</translation>
    </message>
    <message>
        <source>第二个音源电平:</source>
        <translation>Second source&apos;s level:</translation>
    </message>
</context>
<context>
    <name>ShortcutKeys</name>
    <message>
        <source>快捷键…</source>
        <translation>Shortcuts…</translation>
    </message>
    <message>
        <source>添加标记</source>
        <translation>Add a marker</translation>
    </message>
    <message>
        <source>开始/停止录音</source>
        <translation>Start/stop recording</translation>
    </message>
    <message>
        <source>这个桌面不提供全局快捷键(没有快捷键门户, 也不是 X11)。请在桌面自己的键盘设置中为下面的命令设置快捷键:</source>
        <translation>This desktop offers no global shortcuts (no shortcuts portal, and it is not X11). Bind these commands to keys in the desktop&apos;s own keyboard settings:</translation>
    </message>
    <message>
        <source>已通过 %1 设置: %2</source>
        <translation>Set through %1: %2</translation>
    </message>
    <message>
        <source>无法设置快捷键: %1</source>
        <translation>The shortcuts could not be set: %1</translation>
    </message>
</context>
<context>
    <name>ShortcutsDialog</name>
    <message>
        <source>快捷键</source>
        <translation>Shortcuts</translation>
    </message>
    <message>
        <source>开始/停止录音:</source>
        <translation>Start/stop recording:</translation>
    </message>
    <message>
        <source>添加标记:</source>
        <translation>Add a marker:</translation>
    </message>
    <message>
        <source>这些键在任何程序中都有效, 窗口隐藏在托盘中时也一样。</source>
        <translation>These keys work in every program, also while the window is hidden in the tray.</translation>
    </message>
</context>
<context>
    <name>SourceChoice</name>
    <message>
        <source>系统声音</source>
        <translation>System sound</translation>
    </message>
</context>
<context>
    <name>StatusPanels</name>
    <message>
        <source>文件大小: </source>
        <translation>File size: </translation>
    </message>
    <message>
        <source>长度: </source>
        <translation>Length: </translation>
    </message>
</context>
<context>
    <name>TakeController</name>
    <message>
        <source>%1 正在录音</source>
        <translation>%1 is recording</translation>
    </message>
</context>
<context>
    <name>TakeError</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>没有指定输出文件!</source>
        <translation>No output file specified!</translation>
    </message>
    <message>
        <source>没有选择硬件设备!</source>
        <translation>No device selected!</translation>
    </message>
    <message>
        <source>没有找到录音设备!</source>
        <translation>No capture device found!</translation>
    </message>
    <message>
        <source>取样率无效!</source>
        <translation>Invalid sample rate!</translation>
    </message>
    <message>
        <source>输出文件不是普通文件!</source>
        <translation>The output is not a regular file!</translation>
    </message>
    <message>
        <source>输出文件已存在,没有覆盖。</source>
        <translation>The output file exists and was not replaced.</translation>
    </message>
    <message>
        <source>无法初始化编码器!</source>
        <translation>Couldn&apos;t initialize the encoder!</translation>
    </message>
    <message>
        <source>不能启动录音功能!</source>
        <translation>Couldn&apos;t start recording!</translation>
    </message>
    <message>
        <source>第二个音源与第一个相同!</source>
        <translation>The second source is the first one!</translation>
    </message>
    <message>
        <source>左右分开录制需要立体声!</source>
        <translation>Left and right apart needs stereo!</translation>
    </message>
    <message>
        <source>录音设备已断开!</source>
        <translation>The capture device was disconnected!</translation>
    </message>
    <message>
        <source>第二个音源已断开, 录音继续!</source>
        <translation>The second source was disconnected; the take goes on!</translation>
    </message>
    <message>
        <source>上一段录音还在写入文件, 请稍后再开始。</source>
        <translation>The last take is still being written to its file; start again in a moment.</translation>
    </message>
</context>
<context>
    <name>TakeGaps</name>
    <message>
        <source> (丢失 %1 秒)</source>
        <translation> (%1 s lost)</translation>
    </message>
    <message>
        <source>录音中有 %1 处中断, 共丢失 %2 秒。</source>
        <translation>The take has %1 gaps, %2 s lost in all.</translation>
    </message>
    <message>
        <source> (丢%1秒)</source>
        <translation> (%1s lost)</translation>
    </message>
</context>
<context>
    <name>TakesMenu</name>
    <message>
        <source>录音列表…</source>
        <translation>Takes…</translation>
    </message>
    <message>
        <source>添加标记</source>
        <translation>Add a marker</translation>
    </message>
    <message>
        <source>在中断处加标记</source>
        <translation>Markers at gaps</translation>
    </message>
    <message>
        <source>在削波处加标记</source>
        <translation>Markers at clipping</translation>
    </message>
</context>
<context>
    <name>VoiceActivationDialog</name>
    <message>
        <source>声控录音</source>
        <translation>Voice activation</translation>
    </message>
    <message>
        <source>启用声控录音</source>
        <translation>Record only while there is sound</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>阈值:</source>
        <translation>Threshold:</translation>
    </message>
    <message>
        <source>保持时间:</source>
        <translation>Hold:</translation>
    </message>
    <message>
        <source>预录时间:</source>
        <translation>Pre-record:</translation>
    </message>
</context>
<context>
    <name>frmFXOpts</name>
    <message>
        <source>特效设置</source>
        <translation>Effect settings</translation>
    </message>
    <message>
        <source>回响</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>周相移动</source>
        <translation>Phase shift</translation>
    </message>
    <message>
        <source>均衡器</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <source>放大器</source>
        <translation>Amplifier</translation>
    </message>
    <message>
        <source>长度 (毫秒):</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>音效增强:</source>
        <translation>Strength:</translation>
    </message>
    <message>
        <source>回放:</source>
        <translation>Feedback:</translation>
    </message>
    <message>
        <source>扫描速度:</source>
        <translation>Sweep rate:</translation>
    </message>
    <message>
        <source>扫描范围:</source>
        <translation>Sweep range:</translation>
    </message>
    <message>
        <source>频率:</source>
        <translation>Frequency:</translation>
    </message>
    <message>
        <source>增强:</source>
        <translation>Gain:</translation>
    </message>
</context>
</TS>
