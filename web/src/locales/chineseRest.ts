// The Chinese texts the first screen does not use, added to the Chinese table when this module
// runs. A page build gives it only those texts; here it adds the whole catalogue again.
import { addRestOfChinese } from './restOfTexts';
import { zhCN } from './zh-CN';

addRestOfChinese(zhCN);
