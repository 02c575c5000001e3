<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>bps_do_error</name>
    <message>
        <source>位时序不一致</source>
        <translation>Bit timing mismatch</translation>
    </message>
    <message>
        <source>所填的 BRP、TSEG1、TSEG2 与所选波特率或所填采样点不一致。
仍然保存这些值吗？</source>
        <translation>The BRP, TSEG1 and TSEG2 entered do not match the chosen bit rate or sample point.
Save these values anyway?</translation>
    </message>
    <message>
        <source>仍然保存</source>
        <translation>Save anyway</translation>
    </message>
    <message>
        <source>返回修改</source>
        <translation>Edit again</translation>
    </message>
</context>
<context>
    <name>data_info</name>
    <message>
        <source>数据详情</source>
        <translation>Data details</translation>
    </message>
    <message>
        <source>数据内容</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>data_page</name>
    <message>
        <source>数据助手</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame format</translation>
    </message>
    <message>
        <source>CAN 类型</source>
        <translation>CAN type</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Data length</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>ID (十六进制)</source>
        <translation>ID (hex)</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>数据 (十六进制)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>00 11 22 33 44 55 66 77</source>
        <translation>00 11 22 33 44 55 66 77</translation>
    </message>
    <message>
        <source>ID 自增</source>
        <translation>ID increment</translation>
    </message>
    <message>
        <source>数据自增</source>
        <translation>Data increment</translation>
    </message>
    <message>
        <source>周期 (ms)</source>
        <translation>Period (ms)</translation>
    </message>
    <message>
        <source>1000</source>
        <translation>1000</translation>
    </message>
    <message>
        <source>定时发送</source>
        <translation>Periodic</translation>
    </message>
    <message>
        <source>暂停接收</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>发送帧</source>
        <translation>Send frame</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>帧速率 (帧/秒, 最近 60 秒)</source>
        <translation>Frame rate (frames/s, last 60 s)</translation>
    </message>
    <message>
        <source>已接收:</source>
        <translation>Received:</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>已发送:</source>
        <translation>Sent:</translation>
    </message>
    <message>
        <source>接收速率 (帧/秒):</source>
        <translation>Rx rate (frames/s):</translation>
    </message>
    <message>
        <source>已丢弃:</source>
        <translation>Dropped:</translation>
    </message>
    <message>
        <source>校验失败:</source>
        <translation>Check failed:</translation>
    </message>
    <message>
        <source>已显示:</source>
        <translation>Shown:</translation>
    </message>
    <message>
        <source>过滤 (ID:掩码)</source>
        <translation>Filter (ID:mask)</translation>
    </message>
    <message>
        <source>例如 123:7FF,~100:700</source>
        <translation>e.g. 123:7FF,~100:700</translation>
    </message>
    <message>
        <source>过滤格式有误</source>
        <translation>Bad filter</translation>
    </message>
    <message>
        <source>按 ID 汇总</source>
        <translation>Per ID</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>序号;时间;通道;ID;帧类型;方向;长度;数据</source>
        <translation>No.;Time;Route;ID;Frame type;Dir.;Len.;Data</translation>
    </message>
    <message>
        <source>50;176;86;96;104;44;44;0</source>
        <translation>50;176;86;96;104;44;44;0</translation>
    </message>
    <message>
        <source>#f3f6fb</source>
        <translation>#f3f6fb</translation>
    </message>
    <message>
        <source>#ffffff</source>
        <translation>#ffffff</translation>
    </message>
</context>
<context>
    <name>err_display</name>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>home_page</name>
    <message>
        <source>Tarnwick</source>
        <translation>Tarnwick</translation>
    </message>
    <message>
        <source>串口转 CAN 模块配置工具</source>
        <translation>Serial-to-CAN module configuration</translation>
    </message>
    <message>
        <source>串口助手</source>
        <translation>Serial assistant</translation>
    </message>
    <message>
        <source>发送串口数据</source>
        <translation>Send serial data</translation>
    </message>
    <message>
        <source>数据助手</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>读取配置后进入数据收发页面</source>
        <translation>After a read: the page that sends and receives frames</translation>
    </message>
    <message>
        <source>锁定</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>锁定配置，防止误修改</source>
        <translation>Lock the configuration against changes</translation>
    </message>
    <message>
        <source>查看进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>重新显示最近一次操作的进度</source>
        <translation>Show the last operation&apos;s progress again</translation>
    </message>
    <message>
        <source>版本号：V2.0.1</source>
        <translation>Version: V2.0.1</translation>
    </message>
    <message>
        <source>设备连接</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>页面上的配置与设备中的不同：读取会替换它们，写入后一致</source>
        <translation>The pages differ from the module: a read replaces them, a write makes them equal</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>Unwritten</translation>
    </message>
    <message>
        <source>选择要配置的模块型号</source>
        <translation>The model of the module to configure</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>点击刷新串口列表</source>
        <translation>Click to refresh the port list</translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>打开串口并进入配置模式</source>
        <translation>Open the port and enter configuration mode</translation>
    </message>
    <message>
        <source>切换到传输模式</source>
        <translation>Transfer mode</translation>
    </message>
    <message>
        <source>模块开始转换数据，并断开连接</source>
        <translation>The module starts converting data, and the port is closed</translation>
    </message>
    <message>
        <source>配置操作</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>读取配置</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>从模块读取当前配置</source>
        <translation>Read the module&apos;s current configuration</translation>
    </message>
    <message>
        <source>写入配置</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>把页面上的配置写入模块</source>
        <translation>Write the pages&apos; configuration to the module</translation>
    </message>
    <message>
        <source>恢复默认配置</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>页面恢复为出厂默认值（不写入模块）</source>
        <translation>Pages back to the factory defaults (not written to the module)</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save file</translation>
    </message>
    <message>
        <source>把页面上的配置保存为文件（JSON）</source>
        <translation>Save the pages&apos; configuration as a file (JSON)</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>把保存的配置文件载入页面（不写入模块）</source>
        <translation>Load a saved configuration file into the pages (not written to the module)</translation>
    </message>
    <message>
        <source>① 选择型号和串口，点击“连接设备”
② “读取配置”，在中间的页签中修改
③ “写入配置”；右侧是对应的配置指令</source>
        <translation>① Choose the model and port, click “Connect”
② “Read”, then edit in the tabs in the middle
③ “Write”; the right shows the matching commands</translation>
    </message>
    <message>
        <source>转换模式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>page_change</source>
        <translation>page_change</translation>
    </message>
    <message>
        <source>pages</source>
        <translation>pages</translation>
    </message>
    <message>
        <source>UART 配置</source>
        <translation>UART</translation>
    </message>
    <message>
        <source>page_uart</source>
        <translation>page_uart</translation>
    </message>
    <message>
        <source>SPI 配置</source>
        <translation>SPI</translation>
    </message>
    <message>
        <source>page_spi</source>
        <translation>page_spi</translation>
    </message>
    <message>
        <source>CAN 配置</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>page_can</source>
        <translation>page_can</translation>
    </message>
    <message>
        <source>QRN151E / QRN150E</source>
        <translation>QRN151E / QRN150E</translation>
    </message>
    <message>
        <source>page_qrn260f_change</source>
        <translation>page_qrn260f_change</translation>
    </message>
    <message>
        <source>qrn260f_pages</source>
        <translation>qrn260f_pages</translation>
    </message>
    <message>
        <source>page_qrn260f_uart</source>
        <translation>page_qrn260f_uart</translation>
    </message>
    <message>
        <source>page_qrn260f_spi</source>
        <translation>page_qrn260f_spi</translation>
    </message>
    <message>
        <source>CAN FD 配置</source>
        <translation>CAN FD</translation>
    </message>
    <message>
        <source>page_qrn260f_canfd</source>
        <translation>page_qrn260f_canfd</translation>
    </message>
    <message>
        <source>QRN260F 系列</source>
        <translation>QRN260F series</translation>
    </message>
    <message>
        <source>page_qrn120e_change</source>
        <translation>page_qrn120e_change</translation>
    </message>
    <message>
        <source>qrn120e_pages</source>
        <translation>qrn120e_pages</translation>
    </message>
    <message>
        <source>page_qrn120e_uart</source>
        <translation>page_qrn120e_uart</translation>
    </message>
    <message>
        <source>page_qrn120e_spi</source>
        <translation>page_qrn120e_spi</translation>
    </message>
    <message>
        <source>page_qrn120e_can</source>
        <translation>page_qrn120e_can</translation>
    </message>
    <message>
        <source>QRN120E</source>
        <translation>QRN120E</translation>
    </message>
    <message>
        <source>代码模式</source>
        <translation>Code mode</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>十六进制文本 / 数组</source>
        <translation>Hex text / array</translation>
    </message>
    <message>
        <source>UART 帧 (AA) / SPI 帧 (AC)</source>
        <translation>UART frame (AA) / SPI frame (AC)</translation>
    </message>
    <message>
        <source>数组</source>
        <translation>Array</translation>
    </message>
    <message>
        <source>当前配置对应的模块指令，可由主控直接发送</source>
        <translation>The module&apos;s commands for this configuration, for a host to send</translation>
    </message>
    <message>
        <source>配置每次修改后自动更新；主控可直接发送这些指令配置模块。</source>
        <translation>Updated after each change; a host can send these commands to configure the module.</translation>
    </message>
    <message>
        <source>界面语言，下次启动时生效</source>
        <translation>Language, from the next start</translation>
    </message>
</context>
<context>
    <name>page_can</name>
    <message>
        <source>CAN 参数</source>
        <translation>CAN settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>验收滤波</source>
        <translation>Acceptance filter</translation>
    </message>
    <message>
        <source>滤波</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>启用滤波</source>
        <translation>Filter on</translation>
    </message>
    <message>
        <source>滤波模式</source>
        <translation>Filter mode</translation>
    </message>
    <message>
        <source>屏蔽码</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>FF FF FF FF</source>
        <translation>FF FF FF FF</translation>
    </message>
    <message>
        <source>八位十六进制数</source>
        <translation>Eight hex digits</translation>
    </message>
    <message>
        <source>滤波标识 0</source>
        <translation>Filter ID 0</translation>
    </message>
    <message>
        <source>00 00 00 00</source>
        <translation>00 00 00 00</translation>
    </message>
    <message>
        <source>滤波标识 1</source>
        <translation>Filter ID 1</translation>
    </message>
    <message>
        <source>滤波标识 2</source>
        <translation>Filter ID 2</translation>
    </message>
    <message>
        <source>滤波标识 3</source>
        <translation>Filter ID 3</translation>
    </message>
    <message>
        <source>滤波标识 4</source>
        <translation>Filter ID 4</translation>
    </message>
    <message>
        <source>滤波标识 5</source>
        <translation>Filter ID 5</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame type</translation>
    </message>
    <message>
        <source>透明转换与透明带标识转换时有效</source>
        <translation>With transparent conversion, with or without ID</translation>
    </message>
    <message>
        <source>发送标识</source>
        <translation>Send identifier</translation>
    </message>
    <message>
        <source>透明转换时有效</source>
        <translation>With transparent conversion</translation>
    </message>
</context>
<context>
    <name>page_change</name>
    <message>
        <source>转换设置</source>
        <translation>Conversion</translation>
    </message>
    <message>
        <source>转换模式</source>
        <translation>Conversion mode</translation>
    </message>
    <message>
        <source>每种模式只使用下方属于它的选项</source>
        <translation>Each mode uses only its own options below</translation>
    </message>
    <message>
        <source>转换方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>协议校验</source>
        <translation>Protocol check</translation>
    </message>
    <message>
        <source>自定义协议转换时检查每帧的校验</source>
        <translation>Check each frame with the custom protocol</translation>
    </message>
    <message>
        <source>透明转换</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>转发帧信息</source>
        <translation>Forward frame info</translation>
    </message>
    <message>
        <source>把 CAN 帧信息转发到串口侧</source>
        <translation>Forward the CAN frame information to the serial side</translation>
    </message>
    <message>
        <source>转发标识符</source>
        <translation>Forward identifier</translation>
    </message>
    <message>
        <source>把 CAN 标识符转发到串口侧</source>
        <translation>Forward the CAN identifier to the serial side</translation>
    </message>
    <message>
        <source>透明带标识转换</source>
        <translation>Transparent with ID</translation>
    </message>
    <message>
        <source>标识起始位置</source>
        <translation>ID start</translation>
    </message>
    <message>
        <source>取值 0 ~ 7</source>
        <translation>0 to 7</translation>
    </message>
    <message>
        <source>标识长度</source>
        <translation>ID length</translation>
    </message>
    <message>
        <source>标准帧至多 2，扩展帧至多 4</source>
        <translation>Standard at most 2, extended at most 4</translation>
    </message>
    <message>
        <source>自定义协议转换</source>
        <translation>Custom protocol</translation>
    </message>
    <message>
        <source>帧头</source>
        <translation>Header</translation>
    </message>
    <message>
        <source>40</source>
        <translation>40</translation>
    </message>
    <message>
        <source>两位十六进制数</source>
        <translation>Two hex digits</translation>
    </message>
    <message>
        <source>帧尾</source>
        <translation>Trailer</translation>
    </message>
    <message>
        <source>1A</source>
        <translation>1A</translation>
    </message>
</context>
<context>
    <name>page_qrn120e_can</name>
    <message>
        <source>CAN 参数</source>
        <translation>CAN settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>验收滤波</source>
        <translation>Acceptance filter</translation>
    </message>
    <message>
        <source>滤波</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>启用滤波</source>
        <translation>Filter on</translation>
    </message>
    <message>
        <source>滤波模式</source>
        <translation>Filter mode</translation>
    </message>
    <message>
        <source>屏蔽码</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>FF FF FF FF</source>
        <translation>FF FF FF FF</translation>
    </message>
    <message>
        <source>八位十六进制数</source>
        <translation>Eight hex digits</translation>
    </message>
    <message>
        <source>滤波标识 0</source>
        <translation>Filter ID 0</translation>
    </message>
    <message>
        <source>00 00 00 00</source>
        <translation>00 00 00 00</translation>
    </message>
    <message>
        <source>滤波标识 1</source>
        <translation>Filter ID 1</translation>
    </message>
    <message>
        <source>滤波标识 2</source>
        <translation>Filter ID 2</translation>
    </message>
    <message>
        <source>滤波标识 3</source>
        <translation>Filter ID 3</translation>
    </message>
    <message>
        <source>滤波标识 4</source>
        <translation>Filter ID 4</translation>
    </message>
    <message>
        <source>滤波标识 5</source>
        <translation>Filter ID 5</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame type</translation>
    </message>
    <message>
        <source>透明转换与透明带标识转换时有效</source>
        <translation>With transparent conversion, with or without ID</translation>
    </message>
    <message>
        <source>发送标识</source>
        <translation>Send identifier</translation>
    </message>
    <message>
        <source>透明转换时有效</source>
        <translation>With transparent conversion</translation>
    </message>
</context>
<context>
    <name>page_qrn120e_change</name>
    <message>
        <source>转换设置</source>
        <translation>Conversion</translation>
    </message>
    <message>
        <source>转换模式</source>
        <translation>Conversion mode</translation>
    </message>
    <message>
        <source>每种模式只使用下方属于它的选项</source>
        <translation>Each mode uses only its own options below</translation>
    </message>
    <message>
        <source>转换方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>透明转换</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>转发帧信息</source>
        <translation>Forward frame info</translation>
    </message>
    <message>
        <source>把 CAN 帧信息转发到串口侧</source>
        <translation>Forward the CAN frame information to the serial side</translation>
    </message>
    <message>
        <source>转发标识符</source>
        <translation>Forward identifier</translation>
    </message>
    <message>
        <source>把 CAN 标识符转发到串口侧</source>
        <translation>Forward the CAN identifier to the serial side</translation>
    </message>
    <message>
        <source>透明带标识转换</source>
        <translation>Transparent with ID</translation>
    </message>
    <message>
        <source>标识起始位置</source>
        <translation>ID start</translation>
    </message>
    <message>
        <source>取值 0 ~ 7</source>
        <translation>0 to 7</translation>
    </message>
    <message>
        <source>标识长度</source>
        <translation>ID length</translation>
    </message>
    <message>
        <source>取值 0 ~ 4</source>
        <translation>0 to 4</translation>
    </message>
    <message>
        <source>自定义协议转换</source>
        <translation>Custom protocol</translation>
    </message>
    <message>
        <source>帧头</source>
        <translation>Header</translation>
    </message>
    <message>
        <source>40</source>
        <translation>40</translation>
    </message>
    <message>
        <source>两位十六进制数</source>
        <translation>Two hex digits</translation>
    </message>
    <message>
        <source>帧尾</source>
        <translation>Trailer</translation>
    </message>
    <message>
        <source>1A</source>
        <translation>1A</translation>
    </message>
</context>
<context>
    <name>page_qrn120e_spi</name>
    <message>
        <source>SPI 参数</source>
        <translation>SPI settings</translation>
    </message>
    <message>
        <source>SPI 数量</source>
        <translation>SPI count</translation>
    </message>
    <message>
        <source>取值 0 ~ 254</source>
        <translation>0 to 254</translation>
    </message>
    <message>
        <source>SPI 时间</source>
        <translation>SPI time</translation>
    </message>
</context>
<context>
    <name>page_qrn120e_uart</name>
    <message>
        <source>UART 参数</source>
        <translation>UART settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>帧间隔</source>
        <translation>Frame gap</translation>
    </message>
    <message>
        <source>取值 0 ~ 16</source>
        <translation>0 to 16</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_bps_canfd1</name>
    <message>
        <source>CANFD1 位时序计算</source>
        <translation>CANFD1 bit timing</translation>
    </message>
    <message>
        <source>CANFD1 自定义位时序</source>
        <translation>CANFD1 custom timing</translation>
    </message>
    <message>
        <source>时钟 200 MHz，两段共用一个分频</source>
        <translation>200 MHz clock, one prescaler</translation>
    </message>
    <message>
        <source>仲裁段（标称）候选</source>
        <translation>Nominal phase candidates</translation>
    </message>
    <message>
        <source>分频</source>
        <translation>Prescaler</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>BRP</source>
        <translation>BRP</translation>
    </message>
    <message>
        <source>TSEG1</source>
        <translation>TSEG1</translation>
    </message>
    <message>
        <source>TSEG2</source>
        <translation>TSEG2</translation>
    </message>
    <message>
        <source>采样点 %</source>
        <translation>Sample pt. %</translation>
    </message>
    <message>
        <source>如 80.00</source>
        <translation>e.g. 80.00</translation>
    </message>
    <message>
        <source>数据段候选</source>
        <translation>Data phase candidates</translation>
    </message>
    <message>
        <source>数据波特率</source>
        <translation>Data bit rate</translation>
    </message>
    <message>
        <source>如 75.00</source>
        <translation>e.g. 75.00</translation>
    </message>
    <message>
        <source>点击候选填入该段的 BRP、TSEG1、TSEG2 与采样点；确定时检查速率与采样点。</source>
        <translation>Click a candidate to fill in its BRP, TSEG1, TSEG2 and sample point; OK checks the rate and sample point.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_bps_canfd2</name>
    <message>
        <source>CANFD2 位时序计算</source>
        <translation>CANFD2 bit timing</translation>
    </message>
    <message>
        <source>CANFD2 自定义位时序</source>
        <translation>CANFD2 custom timing</translation>
    </message>
    <message>
        <source>时钟 200 MHz，两段共用一个分频</source>
        <translation>200 MHz clock, one prescaler</translation>
    </message>
    <message>
        <source>仲裁段（标称）候选</source>
        <translation>Nominal phase candidates</translation>
    </message>
    <message>
        <source>分频</source>
        <translation>Prescaler</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>BRP</source>
        <translation>BRP</translation>
    </message>
    <message>
        <source>TSEG1</source>
        <translation>TSEG1</translation>
    </message>
    <message>
        <source>TSEG2</source>
        <translation>TSEG2</translation>
    </message>
    <message>
        <source>采样点 %</source>
        <translation>Sample pt. %</translation>
    </message>
    <message>
        <source>如 80.00</source>
        <translation>e.g. 80.00</translation>
    </message>
    <message>
        <source>数据段候选</source>
        <translation>Data phase candidates</translation>
    </message>
    <message>
        <source>数据波特率</source>
        <translation>Data bit rate</translation>
    </message>
    <message>
        <source>如 75.00</source>
        <translation>e.g. 75.00</translation>
    </message>
    <message>
        <source>点击候选填入该段的 BRP、TSEG1、TSEG2 与采样点；确定时检查速率与采样点。</source>
        <translation>Click a candidate to fill in its BRP, TSEG1, TSEG2 and sample point; OK checks the rate and sample point.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_canfd</name>
    <message>
        <source>CANFD1</source>
        <translation>CANFD1</translation>
    </message>
    <message>
        <source>page_qrn260f_canfd_1</source>
        <translation>page_qrn260f_canfd_1</translation>
    </message>
    <message>
        <source>qrn260f_canfd_pages</source>
        <translation>qrn260f_canfd_pages</translation>
    </message>
    <message>
        <source>CANFD2</source>
        <translation>CANFD2</translation>
    </message>
    <message>
        <source>page_qrn260f_canfd_2</source>
        <translation>page_qrn260f_canfd_2</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_canfd_1</name>
    <message>
        <source>CANFD1 速率与帧模式</source>
        <translation>CANFD1 rates and frames</translation>
    </message>
    <message>
        <source>帧模式</source>
        <translation>Frame mode</translation>
    </message>
    <message>
        <source>仲裁段波特率</source>
        <translation>Nominal bit rate</translation>
    </message>
    <message>
        <source>速率切换 (BRS)</source>
        <translation>Bit rate switch (BRS)</translation>
    </message>
    <message>
        <source>数据段使用数据波特率</source>
        <translation>The data phase uses the data bit rate</translation>
    </message>
    <message>
        <source>数据段波特率</source>
        <translation>Data bit rate</translation>
    </message>
    <message>
        <source>CAN 模式无数据段；数据段波特率在速率切换打开时生效</source>
        <translation>CAN has no data phase; the data bit rate applies with BRS on</translation>
    </message>
    <message>
        <source>CANFD1 滤波</source>
        <translation>CANFD1 filter</translation>
    </message>
    <message>
        <source>滤波模式</source>
        <translation>Filter mode</translation>
    </message>
    <message>
        <source>十六进制；标准帧最大 7FF，扩展帧最大 1FFFFFFF，超出按最大值保存</source>
        <translation>Hex; standard ≤ 7FF, extended ≤ 1FFFFFFF; above is saved as the max</translation>
    </message>
    <message>
        <source>标准帧屏蔽码</source>
        <translation>Standard mask</translation>
    </message>
    <message>
        <source>标准帧 ID 0</source>
        <translation>Standard ID 0</translation>
    </message>
    <message>
        <source>标准帧 ID 1</source>
        <translation>Standard ID 1</translation>
    </message>
    <message>
        <source>标准帧 ID 2</source>
        <translation>Standard ID 2</translation>
    </message>
    <message>
        <source>标准帧 ID 3</source>
        <translation>Standard ID 3</translation>
    </message>
    <message>
        <source>扩展帧屏蔽码</source>
        <translation>Extended mask</translation>
    </message>
    <message>
        <source>扩展帧 ID 0</source>
        <translation>Extended ID 0</translation>
    </message>
    <message>
        <source>扩展帧 ID 1</source>
        <translation>Extended ID 1</translation>
    </message>
    <message>
        <source>扩展帧 ID 2</source>
        <translation>Extended ID 2</translation>
    </message>
    <message>
        <source>扩展帧 ID 3</source>
        <translation>Extended ID 3</translation>
    </message>
    <message>
        <source>自定义位时序</source>
        <translation>Custom timing</translation>
    </message>
    <message>
        <source>使用自定义位时序</source>
        <translation>Custom bit timing</translation>
    </message>
    <message>
        <source>位时序计算器…</source>
        <translation>Bit timing…</translation>
    </message>
    <message>
        <source>打开后按计算器保存的分频与 BRP、TSEG1、TSEG2 工作</source>
        <translation>On: the prescaler, BRP, TSEG1, TSEG2 from the calculator</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_canfd_2</name>
    <message>
        <source>CANFD2 速率与帧模式</source>
        <translation>CANFD2 rates and frames</translation>
    </message>
    <message>
        <source>帧模式</source>
        <translation>Frame mode</translation>
    </message>
    <message>
        <source>仲裁段波特率</source>
        <translation>Nominal bit rate</translation>
    </message>
    <message>
        <source>速率切换 (BRS)</source>
        <translation>Bit rate switch (BRS)</translation>
    </message>
    <message>
        <source>数据段使用数据波特率</source>
        <translation>The data phase uses the data bit rate</translation>
    </message>
    <message>
        <source>数据段波特率</source>
        <translation>Data bit rate</translation>
    </message>
    <message>
        <source>CAN 模式无数据段；数据段波特率在速率切换打开时生效</source>
        <translation>CAN has no data phase; the data bit rate applies with BRS on</translation>
    </message>
    <message>
        <source>CANFD2 滤波</source>
        <translation>CANFD2 filter</translation>
    </message>
    <message>
        <source>滤波模式</source>
        <translation>Filter mode</translation>
    </message>
    <message>
        <source>十六进制；标准帧最大 7FF，扩展帧最大 1FFFFFFF，超出按最大值保存</source>
        <translation>Hex; standard ≤ 7FF, extended ≤ 1FFFFFFF; above is saved as the max</translation>
    </message>
    <message>
        <source>标准帧屏蔽码</source>
        <translation>Standard mask</translation>
    </message>
    <message>
        <source>标准帧 ID 0</source>
        <translation>Standard ID 0</translation>
    </message>
    <message>
        <source>标准帧 ID 1</source>
        <translation>Standard ID 1</translation>
    </message>
    <message>
        <source>标准帧 ID 2</source>
        <translation>Standard ID 2</translation>
    </message>
    <message>
        <source>标准帧 ID 3</source>
        <translation>Standard ID 3</translation>
    </message>
    <message>
        <source>扩展帧屏蔽码</source>
        <translation>Extended mask</translation>
    </message>
    <message>
        <source>扩展帧 ID 0</source>
        <translation>Extended ID 0</translation>
    </message>
    <message>
        <source>扩展帧 ID 1</source>
        <translation>Extended ID 1</translation>
    </message>
    <message>
        <source>扩展帧 ID 2</source>
        <translation>Extended ID 2</translation>
    </message>
    <message>
        <source>扩展帧 ID 3</source>
        <translation>Extended ID 3</translation>
    </message>
    <message>
        <source>自定义位时序</source>
        <translation>Custom timing</translation>
    </message>
    <message>
        <source>使用自定义位时序</source>
        <translation>Custom bit timing</translation>
    </message>
    <message>
        <source>位时序计算器…</source>
        <translation>Bit timing…</translation>
    </message>
    <message>
        <source>打开后按计算器保存的分频与 BRP、TSEG1、TSEG2 工作</source>
        <translation>On: the prescaler, BRP, TSEG1, TSEG2 from the calculator</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_change</name>
    <message>
        <source>转换设置</source>
        <translation>Conversion</translation>
    </message>
    <message>
        <source>转换模式</source>
        <translation>Conversion mode</translation>
    </message>
    <message>
        <source>带校验转换时，模块检查每帧数据的校验</source>
        <translation>With a checked conversion the module checks each frame&apos;s data</translation>
    </message>
    <message>
        <source>转换通道</source>
        <translation>Route</translation>
    </message>
    <message>
        <source>主机接口与使用的 CAN FD 通道</source>
        <translation>Host interface and the CAN FD channels used</translation>
    </message>
    <message>
        <source>CAN FD 通道数</source>
        <translation>CAN FD channels</translation>
    </message>
    <message>
        <source>1：仅 CANFD1；2：CANFD1 和 CANFD2</source>
        <translation>1: CANFD1 only; 2: CANFD1 and CANFD2</translation>
    </message>
    <message>
        <source>固件信息</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>V0.0.0 0年0月</source>
        <translation>V0.0.0 0000-00</translation>
    </message>
    <message>
        <source>读取配置后显示模块的固件版本</source>
        <translation>Shows the module&apos;s firmware version after a read</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_spi</name>
    <message>
        <source>SPI 参数</source>
        <translation>SPI settings</translation>
    </message>
    <message>
        <source>SPI 数量</source>
        <translation>SPI count</translation>
    </message>
    <message>
        <source>取值 1 ~ 100</source>
        <translation>1 to 100</translation>
    </message>
    <message>
        <source>SPI 时间</source>
        <translation>SPI time</translation>
    </message>
    <message>
        <source>取值 1 ~ 256</source>
        <translation>1 to 256</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_uart</name>
    <message>
        <source>UART1</source>
        <translation>UART1</translation>
    </message>
    <message>
        <source>page_qrn260f_uart_1</source>
        <translation>page_qrn260f_uart_1</translation>
    </message>
    <message>
        <source>qrn260f_uart_pages</source>
        <translation>qrn260f_uart_pages</translation>
    </message>
    <message>
        <source>UART2</source>
        <translation>UART2</translation>
    </message>
    <message>
        <source>page_qrn260f_uart_2</source>
        <translation>page_qrn260f_uart_2</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_uart_1</name>
    <message>
        <source>UART1 参数</source>
        <translation>UART1 settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>模块 UART1 接口的通信波特率，需与主机一致</source>
        <translation>Baud rate of the module&apos;s UART1, the same as the host&apos;s</translation>
    </message>
</context>
<context>
    <name>page_qrn260f_uart_2</name>
    <message>
        <source>UART2 参数</source>
        <translation>UART2 settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>模块 UART2 接口的通信波特率，需与主机一致</source>
        <translation>Baud rate of the module&apos;s UART2, the same as the host&apos;s</translation>
    </message>
</context>
<context>
    <name>page_spi</name>
    <message>
        <source>SPI 参数</source>
        <translation>SPI settings</translation>
    </message>
    <message>
        <source>SPI 数量</source>
        <translation>SPI count</translation>
    </message>
    <message>
        <source>取值 0 ~ 255</source>
        <translation>0 to 255</translation>
    </message>
    <message>
        <source>SPI 时间</source>
        <translation>SPI time</translation>
    </message>
    <message>
        <source>位顺序</source>
        <translation>Bit order</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame format</translation>
    </message>
</context>
<context>
    <name>page_uart</name>
    <message>
        <source>UART 参数</source>
        <translation>UART settings</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>流控</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>帧间隔</source>
        <translation>Frame gap</translation>
    </message>
    <message>
        <source>取值 0 ~ 16</source>
        <translation>0 to 16</translation>
    </message>
</context>
<context>
    <name>progress</name>
    <message>
        <source>操作进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>   连接设备状态</source>
        <translation>   Connection status</translation>
    </message>
    <message>
        <source>正在与设备通信，请稍候……</source>
        <translation>Talking to the module, please wait…</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>serial_send</name>
    <message>
        <source>串口发送助手</source>
        <translation>Serial send assistant</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame type</translation>
    </message>
    <message>
        <source>CANFD</source>
        <translation>CANFD</translation>
    </message>
    <message>
        <source>ID (十进制)</source>
        <translation>ID (decimal)</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>数据 (十六进制)</source>
        <translation>Data (hex)</translation>
    </message>
    <message>
        <source>HEX</source>
        <translation>HEX</translation>
    </message>
    <message>
        <source>字符</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>tarnwick</name>
    <message>
        <source>   当前没有正在进行的操作</source>
        <translation>   No operation in progress</translation>
    </message>
    <message>
        <source>当前的值不在候选中，已列出全部候选</source>
        <translation>The current values are not among the candidates; all are listed</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>带校验</source>
        <translation>With check</translation>
    </message>
    <message>
        <source>不带校验</source>
        <translation>No check</translation>
    </message>
    <message>
        <source>序号;时间;通道;ID;帧类型;方向;长度;数据</source>
        <translation>No.;Time;Route;ID;Frame type;Dir.;Len.;Data</translation>
    </message>
    <message>
        <source>序号;通道;ID;帧类型;方向;次数;周期 (ms);最后数据</source>
        <translation>No.;Route;ID;Frame type;Dir.;Count;Period (ms);Last data</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>candump 日志 (*.log);;所有文件 (*)</source>
        <translation>candump log (*.log);;All files (*)</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>多数接收帧校验失败，请检查校验方式（带校验/不带校验）是否与模块一致</source>
        <translation>Most received frames fail their check: does the check setting (with/without check) match the module&apos;s?</translation>
    </message>
    <message>
        <source>串口已断开（设备已拔出？），发送和接收已停止。请点击“返回”，再重新连接设备。</source>
        <translation>The port is gone (module unplugged?); sending and receiving stopped. Click “Back” and connect again.</translation>
    </message>
    <message>
        <source>接收 %1</source>
        <translation>Received %1</translation>
    </message>
    <message>
        <source>发送 %1</source>
        <translation>Sent %1</translation>
    </message>
    <message>
        <source>CANFD不加速</source>
        <translation>CANFD, no BRS</translation>
    </message>
    <message>
        <source>CANFD加速</source>
        <translation>CANFD with BRS</translation>
    </message>
    <message>
        <source>配置文件 (*.json);;所有文件 (*)</source>
        <translation>Configuration files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save file</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>串口 %1 未找到</source>
        <translation>Port %1 not found</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>Unwritten</translation>
    </message>
    <message>
        <source>未写入的修改</source>
        <translation>Unwritten changes</translation>
    </message>
    <message>
        <source>页面上有未写入设备的修改，读取设备配置会替换它们。</source>
        <translation>The pages hold changes not written to the module; a read replaces them.</translation>
    </message>
    <message>
        <source>先写入</source>
        <translation>Write first</translation>
    </message>
    <message>
        <source>放弃修改</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>透明转换</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>透明带标识转换</source>
        <translation>Transparent with ID</translation>
    </message>
    <message>
        <source>自定义协议转换</source>
        <translation>Custom protocol</translation>
    </message>
    <message>
        <source>自定义带校验协议转换</source>
        <translation>Custom protocol, checked</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>仅标准滤波</source>
        <translation>Standard only</translation>
    </message>
    <message>
        <source>仅扩展滤波</source>
        <translation>Extended only</translation>
    </message>
    <message>
        <source>SPI 帧参数</source>
        <translation>SPI frame</translation>
    </message>
    <message>
        <source>界面语言未能保存：%1</source>
        <translation>The language could not be saved: %1</translation>
    </message>
    <message>
        <source>界面语言在下次启动时切换</source>
        <translation>The language changes at the next start</translation>
    </message>
    <message>
        <source>版本号：V%1</source>
        <translation>Version: V%1</translation>
    </message>
    <message>
        <source>锁定</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>解锁</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>已断开连接，串口已关闭</source>
        <translation>Disconnected, port closed</translation>
    </message>
    <message>
        <source>配置文件保存失败：%1</source>
        <translation>The configuration file was not saved: %1</translation>
    </message>
    <message>
        <source>配置文件有误：%1</source>
        <translation>Bad configuration file: %1</translation>
    </message>
    <message>
        <source>配置文件的型号是 %1，连接设备时不能切换型号</source>
        <translation>The file is for %1; the model cannot change while a module is connected</translation>
    </message>
    <message>
        <source>无法切换到配置文件的型号 %1</source>
        <translation>Cannot switch to the file&apos;s model %1</translation>
    </message>
</context>
<context>
    <name>unwritten_prompt</name>
    <message>
        <source>未写入的修改</source>
        <translation>Unwritten changes</translation>
    </message>
</context>
</TS>
