<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>应用%1运行中</source>
        <translation>La aplicación %1 está en funcionamiento</translation>
    </message>
    <message>
        <source>应用启动中，请稍后</source>
        <translation>La aplicación está en marcha, por favor espere</translation>
    </message>
    <message>
        <source>应用启动失败</source>
        <translation>Falló el lanzamiento de la aplicación</translation>
    </message>
    <message>
        <source>当前设备型号为%1</source>
        <translation>El modelo actual del equipo es %1</translation>
    </message>
    <message>
        <source>未检测到设备！</source>
        <translation>¡No se ha detectado el dispositivo!</translation>
    </message>
    <message>
        <source>未知设备</source>
        <translation>Dispositivos desconocidos</translation>
    </message>
    <message>
        <source>正在检测设备</source>
        <translation>Se está detectando el dispositivo</translation>
    </message>
    <message>
        <source>设备不支持</source>
        <translation>El dispositivo no admite</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Modelo de equipo</translation>
    </message>
    <message>
        <source>请确保设备已经使用USB线连接到电脑</source>
        <translation>Asegúrese de que el dispositivo ya está conectado al ordenador con un cable USB</translation>
    </message>
    <message>
        <source>请稍后...</source>
        <translation>Por favor, espere.</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Redetección</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Reinterpretar</translation>
    </message>
</context>
</TS>
