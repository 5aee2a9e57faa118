<?php

$input = json_decode((string) stream_get_contents(STDIN), true, 512, JSON_THROW_ON_ERROR);
$port = (string) ($input['port'] ?? '');
$dsn = sprintf('mysql:host=%s;port=%d;dbname=%s;charset=utf8mb4', (string) ($input['host'] ?? ''),
    ($port === '' || $port === '0') ? 3306 : (int) $port, (string) ($input['database'] ?? ''));
try {
    $pdo = new PDO($dsn, (string) ($input['user'] ?? ''), (string) ($input['password'] ?? ''), $options);
    if (($input['mode'] ?? 'test') === 'test') {
        echo json_encode(['ok' => true, 'server' => (string) $pdo->getAttribute(PDO::ATTR_SERVER_VERSION)]);
        exit(0);
    }
    $database = (string) ($input['database'] ?? '');
    $names = $pdo->query("SELECT TABLE_NAME FROM information_schema.TABLES "
        . "WHERE TABLE_SCHEMA = " . $pdo->quote($database)
        . " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")->fetchAll(PDO::FETCH_COLUMN);
    $statement = $pdo->prepare("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE "
        . "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION");
    $statement->execute([$database]);
    $columns = [];
    foreach ($statement->fetchAll(PDO::FETCH_ASSOC) as $row) {
        $columns[(string) $row['TABLE_NAME']][] = [
            'name' => (string) $row['COLUMN_NAME'],
            'data_type' => (string) $row['DATA_TYPE'],
            'column_type' => (string) $row['COLUMN_TYPE'],
            'nullable' => $row['IS_NULLABLE'] === 'YES',
        ];
    }
    $tables = [];
    foreach ($names as $name) {
        $tables[] = ['name' => (string) $name, 'columns' => $columns[(string) $name] ?? []];
    }
    echo json_encode(['ok' => true, 'tables' => $tables]);
} catch (Throwable $e) {
    echo json_encode(['ok' => false, 'error' => $e->getMessage()]);
}
