/*
 * Holds the complete help page as one constant string built into the program, so no HTML file has
 * to be installed or found at run time. The style sheet is inline and the page loads no script,
 * image or font, so a single answer delivers all of it. The English and Chinese sections give the
 * same instructions one after the other, each with its own lang attribute, so a change to one,
 * such as the PIN length of 6 to 20, has to be made in the other too.
 */
#include "HelpPage.h"

namespace zotp::devserver {

// The raw string ends only at a closing parenthesis followed by html and a quote, so attribute
// quotes and parentheses need no escapes, but that sequence must not appear in the page. The
// extern declaration in the header gives this const array external linkage; without it the name
// would be local to this file.
const char kHelpPage[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zentrel OTP - Help</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em;
       line-height: 1.5; color: #1f2933; }
h1 { color: #1f3b5c; } h2 { color: #2a62a8; border-bottom: 1px solid #d0d7de; }
code { background: #f0f3f6; padding: 0 .3em; }
</style>
</head>
<body>
<h1>Zentrel OTP</h1>
<p>This is the help page of the development server. A company deployment points the
program's Help link at its own page.</p>

<section lang="en">
<h2>Help</h2>
<h3>Getting a code</h3>
<ol>
<li>Open the program from its icon in the tray: a double click, or a single click on
trays that open with one click.</li>
<li>Type your PIN and press Enter. The six-digit code appears with the seconds it stays
valid; a new code follows every minute.</li>
<li>Click the copy button, or press Ctrl+C, to copy the code, then paste it into the
login page.</li>
</ol>
<h3>First use on a PC</h3>
<p>A PC that is not enrolled opens the registration dialog: type your company login, its
password, your employee number if asked, and the characters of the picture. Then choose
a PIN of 6 to 20 characters and type it twice. The PIN never leaves this PC; without it
nobody can read the token key stored here.</p>
<h3>When the code is refused</h3>
<ul>
<li>Check the PC's clock: codes depend on the time. The clock button compares it with the
server's.</li>
<li>A PC that was registered again elsewhere no longer holds a valid key: the program
says so after the PIN and offers to register this PC again.</li>
</ul>
<h3>More</h3>
<ul>
<li>Change the PIN from the unlock dialog's link.</li>
<li>The tray menu switches the language, looks for a newer version, shows the window and
quits.</li>
<li>The command-line companion <code>zentrel-otp-cli code</code> prints the current code
(see <code>man zentrel-otp-cli</code>).</li>
</ul>
</section>

<section lang="zh-CN">
<h2>帮助</h2>
<h3>获取动态口令</h3>
<ol>
<li>从托盘图标打开程序：双击图标；在单击即可打开的托盘中，单击图标。</li>
<li>输入 PIN 码并按回车键。六位动态口令及其剩余有效秒数随即显示，每分钟更新一次。</li>
<li>点击复制按钮或按 Ctrl+C 复制动态口令，然后粘贴到登录页面。</li>
</ol>
<h3>在本机首次使用</h3>
<p>尚未注册的电脑会打开注册对话框：输入公司登录名及其密码、（如有要求）员工号和图片中的验证码，然后设置一个 6 到 20 位的 PIN 码并输入两次。PIN 码不会离开本机；没有它，任何人都无法读取本机保存的令牌密钥。</p>
<h3>动态口令被拒绝时</h3>
<ul>
<li>检查电脑时钟：动态口令依赖于时间。时钟按钮可将其与服务器时间比较。</li>
<li>如果本机已在别处重新注册，其密钥将失效：输入 PIN 码后程序会提示并提供重新注册。</li>
</ul>
<h3>更多</h3>
<ul>
<li>可通过解锁对话框中的链接修改 PIN 码。</li>
<li>托盘菜单可切换语言、检查新版本、显示窗口和退出程序。</li>
<li>命令行程序 <code>zentrel-otp-cli code</code> 可输出当前动态口令（参见 <code>man zentrel-otp-cli</code>）。</li>
</ul>
</section>
</body>
</html>
)html";

}  // namespace zotp::devserver
